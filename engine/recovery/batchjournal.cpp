/*
 * Keeps a record on disk of the file steps a batch has begun and not yet finished, and reads such
 * records back. begin() writes a step down before it hands out the Step for it; made() adds the
 * identity of what was created and finish() strikes the step out, with the whole journal rewritten
 * from m_steps each time. encode() and decode() mirror each other, so a change to the layout must
 * be made in both. decode() only proves the bytes whole, while whyUntrusted() judges the names in
 * them, so a reader needs both. A Step holds a plain pointer to its journal, which must therefore
 * outlive it and stay in place.
 */
#include "batchjournal.h"

#include "fileoperations.h"
#include "folderplace.h"
#include "identitytext.h"
#include "temporaryname.h"

namespace {

// Must hold no space, since decode() splits the header line at spaces and expects exactly three
// parts.
constexpr char magic[] = "velnix-journal-2";

// FNV-1a: tells a whole journal from a torn or foreign one.
quint32 checksum(const QByteArray &data)
{
    quint32 hash = 2166136261u;
    for (const char c : data) {
        // The cast keeps bytes above 0x7F from being sign-extended where char is signed: 0xE9
        // would otherwise change the upper 24 bits too.
        hash ^= uchar(c);
        hash *= 16777619u;
    }
    return hash;
}

// Nothing where the step has not made anything yet.
QByteArray encodeIdentity(const FileIdentity &identity)
{
    return identity.inode == 0 ? QByteArray() : identityText(identity);
}

// Empty text is valid and gives inode 0, the mark for "nothing made yet"; nullopt means unreadable
// text, for which decode() rejects the whole journal.
std::optional<FileIdentity> decodeIdentity(const QByteArray &text)
{
    if (text.isEmpty())
        return FileIdentity {};
    return identityFromText(text);
}

// Checks a byte from disk before it is cast to LeftoverKind. A new kind must be added here and in
// the switch of whyUntrusted(), or journals naming it are refused.
bool isKind(char kind)
{
    for (const LeftoverKind known : { LeftoverKind::Probe, LeftoverKind::Moving,
                                      LeftoverKind::Claim, LeftoverKind::Part, LeftoverKind::Link })
        if (kind == char(known))
            return true;
    return false;
}

// One entry of the folder itself: nothing above it, beside it or below it.
bool isOneEntry(const QByteArray &name)
{
    return !name.isEmpty() && name != "." && name != ".." && !name.contains('/')
            && name.size() <= 255;
}

bool isVisibleEntry(const QByteArray &name)
{
    return isOneEntry(name) && !name.startsWith('.');
}

bool isHiddenNameOf(const QByteArray &name, LeftoverKind kind)
{
    const std::optional<TemporaryName> read = TemporaryName::read(name);
    return read && read->kind == kind;
}

} // namespace

BatchJournal::Step::Step(Step &&other) noexcept
    : m_journal(std::exchange(other.m_journal, nullptr)), m_id(other.m_id)
{
}

BatchJournal::Step &BatchJournal::Step::operator=(Step &&other) noexcept
{
    m_journal = std::exchange(other.m_journal, nullptr);
    m_id = other.m_id;
    return *this;
}

// Dropping a Step without finish() leaves its entry in m_steps, and so keeps the journal on disk.
BatchJournal::Step::~Step() = default;

void BatchJournal::Step::made(const FileIdentity &identity)
{
    if (m_journal)
        m_journal->setMade(m_id, identity);
}

void BatchJournal::Step::finish()
{
    if (m_journal)
        m_journal->end(m_id);
    // A second finish(), or a late made(), then does nothing.
    m_journal = nullptr;
}

BatchJournal::BatchJournal(FileOperations &operations, int folder)
    : m_operations(operations), m_folder(folder)
{
}

BatchJournal::~BatchJournal()
{
    if (m_file < 0)
        return;
    // A step left unfinished stays for the next opening of the folder.
    if (m_steps.isEmpty())
        m_operations.removeJournal(m_name);
    m_operations.closeFile(m_file);
}

// The caller may act only once the step is on disk, so a failed write takes the entry out again
// and gives back an empty Step.
BatchJournal::Step BatchJournal::begin(PendingStep step)
{
    const quint64 id = m_nextId++;
    m_steps.append({ id, std::move(step) });
    if (!write()) {
        m_steps.removeLast();
        return {};
    }
    return Step(this, id);
}

void BatchJournal::end(quint64 id)
{
    for (qsizetype i = m_steps.size() - 1; i >= 0; --i) {
        if (m_steps[i].id == id) {
            m_steps.removeAt(i);
            write(); // where it fails, the step is found over when put right
            return;
        }
    }
}

void BatchJournal::setMade(quint64 id, const FileIdentity &identity)
{
    for (Noted &noted : m_steps)
        if (noted.id == id)
            noted.step.made = identity;
    write();
}

bool BatchJournal::isAvailable()
{
    return open();
}

bool BatchJournal::open()
{
    // The journal is created on first use, and a failure is remembered: later calls return false
    // without trying again.
    if (m_file < 0 && !m_unavailable) {
        m_place = m_operations.placeOf(m_folder);
        // A key or a path is enough, but with neither a later reader could not tell which folder
        // the steps belong to.
        const bool placed = !m_place.key.isEmpty() || !m_place.path.isEmpty();
        m_file = placed ? m_operations.createJournal(m_name) : -1;
        m_unavailable = m_file < 0;
    }
    return m_file >= 0;
}

bool BatchJournal::write()
{
    if (!open())
        return false;
    Content content { m_place.key, m_place.path, m_operations.bootTag(), {} };
    for (const Noted &noted : std::as_const(m_steps))
        content.steps.append(noted.step);
    return m_operations.writeJournal(m_file, encode(content)) == 0;
}

// The fields are separated by NUL, which no name holds; the length and
// checksum in front tell where the content ends, since a shorter journal
// is written over a longer one.
QByteArray BatchJournal::encode(const Content &content)
{
    // The folder's place holds NULs of its own.
    QByteArray body
            = content.folder.toHex() + '\0' + content.path.toHex() + '\0' + content.boot + '\0';
    for (const PendingStep &step : content.steps) {
        // The kind is one character glued to the front of the first name, so a step takes four
        // fields and the first is never empty, even where from is.
        body += char(step.kind) + step.from + '\0' + step.to + '\0' + step.hidden + '\0'
                + encodeIdentity(step.made) + '\0';
    }
    return magic
            + (' ' + QByteArray::number(body.size()) + ' ' + QByteArray::number(checksum(body))
               + '\n')
            + body;
}

std::optional<BatchJournal::Content> BatchJournal::decode(const QByteArray &bytes)
{
    const qsizetype lineEnd = bytes.indexOf('\n');
    const QList<QByteArray> header = bytes.left(lineEnd).split(' ');
    if (lineEnd < 0 || header.size() != 3 || header[0] != magic)
        return std::nullopt;
    bool sizeRead = false;
    bool sumRead = false;
    const qsizetype size = header[1].toLongLong(&sizeRead);
    const quint32 sum = header[2].toUInt(&sumRead);
    // Bytes past the stated size are left over from a longer journal and are ignored; a body cut
    // short fails the size comparison below.
    const QByteArray body = bytes.mid(lineEnd + 1, size);
    if (!sizeRead || !sumRead || body.size() != size || checksum(body) != sum)
        return std::nullopt;

    QList<QByteArray> fields = body.split('\0');
    fields.removeLast(); // after the last separator
    // Three fields describe the folder and four each step: two steps give 11 fields, and (11 - 3)
    // % 4 is 0, while 9 fields would be refused.
    if (fields.size() < 3 || (fields.size() - 3) % 4 != 0)
        return std::nullopt;
    Content content {
        QByteArray::fromHex(fields[0]), QByteArray::fromHex(fields[1]), fields[2], {}
    };
    for (qsizetype i = 3; i < fields.size(); i += 4) {
        const QByteArray &head = fields[i];
        const std::optional<FileIdentity> made = decodeIdentity(fields[i + 3]);
        if (head.isEmpty() || !isKind(head[0]) || !made)
            return std::nullopt;
        content.steps.append(
                { LeftoverKind(head[0]), head.mid(1), fields[i + 1], fields[i + 2], *made });
    }
    return content;
}

// Returns the reason for the first thing refused, or an empty array where nothing is.
QByteArray BatchJournal::whyUntrusted(const Content &content)
{
    if (content.folder.isEmpty() && !content.path.startsWith('/'))
        return "it names no folder";
    for (const PendingStep &step : content.steps) {
        // Stays false for a kind without a case below, so such a step is refused.
        bool trusted = false;
        switch (step.kind) {
        case LeftoverKind::Probe:
            trusted = isHiddenNameOf(step.hidden, LeftoverKind::Probe);
            break;
        case LeftoverKind::Moving:
            trusted = isVisibleEntry(step.from) && isVisibleEntry(step.to)
                    && isHiddenNameOf(step.hidden, LeftoverKind::Moving);
            break;
        case LeftoverKind::Part:
            trusted = isVisibleEntry(step.to) && isHiddenNameOf(step.hidden, LeftoverKind::Part);
            break;
        case LeftoverKind::Claim:
        case LeftoverKind::Link:
            // A claim or link may hold a hidden name of the batch's own on
            // the way into or out of it, never anyone else's.
            trusted = isOneEntry(step.from) && isOneEntry(step.to)
                    && (isVisibleEntry(step.from) || TemporaryName::read(step.from))
                    && (isVisibleEntry(step.to) || TemporaryName::read(step.to));
            break;
        }
        if (!trusted)
            return "a step names " + step.from + " / " + step.to + " / " + step.hidden
                    + ", which is not one name of its own folder that the batch may make";
    }
    return {};
}
