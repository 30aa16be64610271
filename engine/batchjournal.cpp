/*
 * Keeps a small on-disk note of the steps a batch has in hand. begin() appends a step and rewrites
 * the whole journal before the step is taken; the returned Step's destructor calls end(), which
 * drops it and rewrites again. encode() and decode() are the two halves of one format, so they
 * must change together.
 */
#include "batchjournal.h"

#include "fileoperations.h"

namespace {

// Must hold no space: decode() splits the header line on spaces and wants exactly three parts.
constexpr char magic[] = "velnix-journal-1";

// FNV-1a: tells a whole journal from a torn or foreign one.
quint32 checksum(const QByteArray &data)
{
    quint32 hash = 2166136261u;
    for (const char c : data) {
        hash ^= uchar(c);
        hash *= 16777619u;
    }
    return hash;
}

} // namespace

BatchJournal::BatchJournal(FileOperations &operations, QByteArray folder)
    : m_operations(operations), m_folder(folderKey(std::move(folder)))
{
}

BatchJournal::~BatchJournal()
{
    if (m_file < 0)
        return;
    // Removed while still open, so its lock is held until the name is gone.
    m_operations.removeJournal(m_name);
    m_operations.closeFile(m_file);
}

BatchJournal::Step BatchJournal::begin(BatchJournal *journal, PendingStep step)
{
    if (!journal)
        return Step(nullptr);
    journal->m_steps.append(std::move(step));
    journal->write();
    return Step(journal);
}

void BatchJournal::end()
{
    // Steps must end in reverse order of beginning, as nested scopes do.
    m_steps.removeLast();
    write();
}

void BatchJournal::prepare(BatchJournal *journal)
{
    if (journal)
        journal->open();
}

bool BatchJournal::open()
{
    if (m_file < 0 && !m_unavailable) {
        m_file = m_operations.createJournal(m_name);
        // A failed creation is remembered, so later steps don't try again.
        m_unavailable = m_file < 0;
    }
    return m_file >= 0;
}

void BatchJournal::write()
{
    // No steps and no file means nothing to write; with a file, the empty list is written to clear
    // the last step.
    if ((m_file >= 0 || !m_steps.isEmpty()) && open())
        m_operations.writeJournal(m_file, encode(m_folder, m_steps));
}

QByteArray BatchJournal::folderKey(QByteArray path)
{
    // The size check keeps the root "/" whole; "/a//" becomes "/a".
    while (path.size() > 1 && path.endsWith('/'))
        path.chop(1);
    return path;
}

// The fields are separated by NUL, which no name holds; the length and
// checksum in front tell where the content ends, since a shorter journal
// is written over a longer one.
QByteArray BatchJournal::encode(const QByteArray &folder, const QList<PendingStep> &steps)
{
    QByteArray body = folder + '\0';
    for (const PendingStep &step : steps) {
        body += step.kind + step.from + '\0' + step.to + '\0' + step.temporary + '\0';
    }
    return magic
            + (' ' + QByteArray::number(body.size()) + ' ' + QByteArray::number(checksum(body))
               + '\n')
            + body;
}

bool BatchJournal::decode(const QByteArray &content, QByteArray &folder, QList<PendingStep> &steps)
{
    const qsizetype lineEnd = content.indexOf('\n');
    const QList<QByteArray> header = content.left(lineEnd).split(' ');
    if (lineEnd < 0 || header.size() != 3 || header[0] != magic)
        return false;
    bool sizeRead = false;
    bool sumRead = false;
    const qsizetype size = header[1].toLongLong(&sizeRead);
    const quint32 sum = header[2].toUInt(&sumRead);
    // Cuts off leftovers of a longer earlier journal; a torn one comes out shorter than size and
    // is refused.
    const QByteArray body = content.mid(lineEnd + 1, size);
    if (!sizeRead || !sumRead || body.size() != size || checksum(body) != sum)
        return false;

    QList<QByteArray> fields = body.split('\0');
    // Two steps give 8 parts, the last empty; 7 remain: the folder and 2 × 3.
    fields.removeLast(); // after the last separator
    if (fields.isEmpty() || (fields.size() - 1) % 3 != 0)
        return false;
    folder = fields[0];
    steps.clear();
    for (qsizetype i = 1; i < fields.size(); i += 3) {
        const QByteArray &head = fields[i];
        if (head.isEmpty())
            return false;
        steps.append({ PendingStep::Kind(head[0]), head.mid(1), fields[i + 1], fields[i + 2] });
    }
    return true;
}
