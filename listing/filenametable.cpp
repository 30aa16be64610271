/*
 * Reads a folder's names into one byte block and keeps everything else as numbers pointing into
 * it. Names are stored in the order read, and m_order maps a sorted position to that read index;
 * kinds, links and text starts go by read index, while the hash index holds sorted positions. A
 * table from read() has no order yet: sortNaturally() or takeOrderFrom() must run before names are
 * asked for by position. readSorted() picks the cheapest way to an order: the previous table, the
 * expected table's order, or a full sort.
 */
#include "filenametable.h"

#include "naturalsort.h"

#include "filedescriptor.h"
#include "folderentry.h"
#include "temporaryname.h"

#include <QStringDecoder>

#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

std::optional<FileNameTable> FileNameTable::read(const QByteArray &folder)
{
    // Kept open during the whole read, since addEntry() looks at links relative to it.
    const FileDescriptor dir(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.isOpen())
        return std::nullopt;

    FileNameTable table;
    // Large reads of the folder: a few system calls for 100,000 entries.
    std::vector<char> buffer(256 * 1024);
    for (;;) {
        const ssize_t got = ::getdents64(dir.get(), buffer.data(), buffer.size());
        // An error halfway drops what was read, so a partial list is not taken for the whole
        // folder.
        if (got < 0)
            return std::nullopt;
        if (got == 0)
            break;
        for (ssize_t offset = 0; offset < got;) {
            const auto *entry = reinterpret_cast<const dirent64 *>(buffer.data() + offset);
            // Records vary in length, and only d_reclen tells where the next one starts.
            offset += entry->d_reclen;
            table.addEntry(dir.get(), entry->d_name, entry->d_type);
        }
    }
    return table;
}

std::shared_ptr<const FileNameTable>
FileNameTable::readSorted(const QByteArray &folder,
                          const std::shared_ptr<const FileNameTable> &previous,
                          const std::shared_ptr<const FileNameTable> &expected)
{
    std::optional<FileNameTable> read = FileNameTable::read(folder);
    if (!read)
        return nullptr;
    // Compared in read order and before any sorting. The same names read in another order do not
    // match here and go on to the steps below.
    if (previous && read->hasSameNames(*previous))
        return previous;
    if (!expected || !read->takeOrderFrom(*expected))
        read->sortNaturally();
    return std::make_shared<const FileNameTable>(std::move(*read));
}

FileNameTable
FileNameTable::withNamesChanged(const QHash<QByteArrayView, QByteArray> &newNames) const
{
    FileNameTable changed;
    changed.m_bytes.reserve(m_bytes.size());
    changed.m_byteStarts.reserve(m_byteStarts.size());
    for (quint32 i = 0; i < m_byteStarts.size(); ++i) {
        const QByteArrayView name = bytes(i);
        const auto found = newNames.constFind(name);
        const QByteArrayView now = found == newNames.cend() ? name : QByteArrayView(*found);
        // The name keeps its read index even when its bytes change length, which is why the kind
        // flags can be copied as they are below.
        changed.m_byteStarts.push_back(quint32(changed.m_bytes.size()));
        changed.m_bytes.append(now);
        changed.m_bytes.append('\0');
    }
    changed.m_kindUnknown = m_kindUnknown;
    changed.sortNaturally();
    // Must follow the sort, because the index stores sorted positions.
    changed.makeIndex();
    return changed;
}

void FileNameTable::makeIndex()
{
    // A power of two at least twice the number of names: 20 names go from 16 to 32 to 64 slots.
    // The mask then works as a modulo, and the empty slots that are left guarantee that a search
    // ends.
    size_t slotCount = 16;
    while (slotCount < 2 * m_order.size())
        slotCount *= 2;
    m_indexSlots.assign(slotCount, 0);
    for (quint32 position = 0; position < m_order.size(); ++position) {
        // A taken slot sends the name on to the next one, wrapping at the end; sortedPositionOf()
        // has to walk the same way.
        size_t slot = qHash(bytesAt(position)) & (slotCount - 1);
        while (m_indexSlots[slot] != 0)
            slot = (slot + 1) & (slotCount - 1);
        // Stored plus one, since 0 marks an empty slot.
        m_indexSlots[slot] = position + 1;
    }
}

qint64 FileNameTable::sortedPositionOf(QByteArrayView name) const
{
    const size_t mask = m_indexSlots.size() - 1;
    // An empty slot ends the search: makeIndex() would have put the name there or earlier.
    for (size_t slot = qHash(name) & mask; m_indexSlots[slot] != 0; slot = (slot + 1) & mask) {
        const quint32 position = m_indexSlots[slot] - 1;
        if (bytesAt(position) == name)
            return position;
    }
    return -1;
}

bool FileNameTable::takeOrderFrom(const FileNameTable &sorted)
{
    // Without an index there are no slots to probe, and the mask in sortedPositionOf() would be
    // meaningless.
    if (size() != sorted.size() || sorted.m_indexSlots.empty())
        return false;
    // Names in a folder are unique, so no two are found at one position: as
    // many found as read are the same names.
    std::vector<quint32> order(m_byteStarts.size());
    for (quint32 i = 0; i < m_byteStarts.size(); ++i) {
        const qint64 position = sorted.sortedPositionOf(bytes(i));
        if (position < 0)
            return false;
        // If the sorted table holds a, b and this one was read as b, a, then order[1] = 0 and
        // order[0] = 1.
        order[position] = i;
    }
    // sortNaturally() is skipped on this path, so the texts are made here, and only once every
    // name was found; after a failure the sort makes them itself.
    makeTexts();
    m_order = std::move(order);
    return true;
}

void FileNameTable::addEntry(int folder, const char *name, unsigned char type)
{
    if (name[0] == '.') { // hidden, and "." and ".."
        m_mayHoldLeftovers = m_mayHoldLeftovers || TemporaryName::mayBeLeftover(name);
        return;
    }
    const bool unknown = type == DT_UNKNOWN;
    // Links go through this check as well, so one that leads to something other than a regular
    // file is not listed.
    if (!unknown && !entryIsOfKind(folder, name, type, S_IFREG))
        return;
    // The size before the name is added is the index it is about to get.
    if (type == DT_LNK)
        m_links.push_back(quint32(m_byteStarts.size()));
    m_byteStarts.push_back(quint32(m_bytes.size()));
    // The NUL is copied along with the name; bytes() counts on it when working out where a name
    // ends.
    m_bytes.append(name, qsizetype(std::strlen(name)) + 1);
    m_kindUnknown.push_back(unknown);
}

void FileNameTable::sortNaturally()
{
    makeTexts();
    std::vector<QStringView> texts;
    std::vector<QByteArrayView> names;
    texts.reserve(m_byteStarts.size());
    names.reserve(m_byteStarts.size());
    for (quint32 i = 0; i < m_byteStarts.size(); ++i) {
        texts.push_back(text(i));
        names.push_back(bytes(i));
    }
    // Both lists go by read index, and so do the numbers in the resulting order.
    m_order = naturalOrder(texts, names);
}

void FileNameTable::makeTexts()
{
    // Text of every name; bytes that are not UTF-8 show as U+FFFD.
    m_text.resize(m_bytes.size());
    m_textStarts.clear();
    m_textStarts.reserve(m_byteStarts.size() + 1);
    // Stateless, so that an unfinished sequence at the end of one name does not spill into the
    // next. The buffer is large enough because a UTF-8 byte never yields more than one UTF-16
    // unit.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QChar *out = m_text.data();
    for (quint32 i = 0; i < m_byteStarts.size(); ++i) {
        m_textStarts.push_back(quint32(out - m_text.constData()));
        out = decoder.appendToBuffer(out, bytes(i));
    }
    // The extra start at the end gives the last name its length in text().
    m_textStarts.push_back(quint32(out - m_text.constData()));
    m_text.truncate(out - m_text.constData());
}

QList<QByteArray> FileNameTable::linkNames() const
{
    QList<QByteArray> names;
    for (const quint32 index : m_links)
        names.append(bytes(index).toByteArray());
    return names;
}

QByteArrayView FileNameTable::bytesAt(qsizetype sortedPosition) const
{
    return bytes(m_order[sortedPosition]);
}

QStringView FileNameTable::textAt(qsizetype sortedPosition) const
{
    return text(m_order[sortedPosition]);
}

QByteArrayView FileNameTable::bytes(quint32 index) const
{
    const quint32 start = m_byteStarts[index];
    // The end leaves out the NUL. For "a", "bc" the block has 5 bytes and starts 0 and 2: the
    // first name spans 0 to 1, the last 2 to 4.
    const quint32 end = index + 1 < m_byteStarts.size() ? m_byteStarts[index + 1] - 1
                                                        : quint32(m_bytes.size() - 1);
    return QByteArrayView(m_bytes.constData() + start, end - start);
}

QStringView FileNameTable::text(quint32 index) const
{
    return QStringView(m_text.constData() + m_textStarts[index],
                       m_textStarts[index + 1] - m_textStarts[index]);
}
