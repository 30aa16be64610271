#include "historyrecorder.h"

#include "fileoperations.h"

#include <QDateTime>

namespace {

constexpr qsizetype groupBytes = 64 * 1024;
constexpr qint64 groupMs = 50;

} // namespace

std::unique_ptr<HistoryRecorder> HistoryRecorder::forBatch()
{
    return std::unique_ptr<HistoryRecorder>(new HistoryRecorder(Kind::Batch, {}, {}));
}

std::unique_ptr<HistoryRecorder> HistoryRecorder::forUndo(QByteArray entry, QList<qsizetype> steps)
{
    return std::unique_ptr<HistoryRecorder>(
            new HistoryRecorder(Kind::Undo, std::move(entry), std::move(steps)));
}

std::unique_ptr<HistoryRecorder> HistoryRecorder::forRedo(QByteArray entry, QList<qsizetype> steps)
{
    return std::unique_ptr<HistoryRecorder>(
            new HistoryRecorder(Kind::Redo, std::move(entry), std::move(steps)));
}

HistoryRecorder::HistoryRecorder(Kind kind, QByteArray entry, QList<qsizetype> steps)
    : m_kind(kind), m_entry(std::move(entry)), m_steps(std::move(steps))
{
}

HistoryRecorder::~HistoryRecorder()
{
    end();
}

void HistoryRecorder::end()
{
    if (m_file < 0)
        return;
    write();
    if (m_file < 0)
        return;
    m_operations->closeFile(std::exchange(m_file, -1));
    if (m_kind == Kind::Batch && m_recorded == 0)
        m_operations->removeHistory(m_entry);
}

void HistoryRecorder::begin(FileOperations &operations, int folder, const BatchRequest &request)
{
    m_operations = &operations;
    m_request = &request;
    if (m_kind != Kind::Batch) {
        m_file = operations.openHistory(m_entry);
        return;
    }
    m_file = operations.createHistory(m_entry);
    if (m_file < 0)
        return;
    const FolderPlace place = operations.placeOf(folder);
    HistoryEntry entry;
    entry.folderKey = place.key;
    entry.folderPath = place.path;
    entry.action = request.action;
    entry.searchText = request.searchText;
    entry.replacementText = request.replacementText;
    entry.madeAt = QDateTime::currentMSecsSinceEpoch();
    append(HistoryRecord::header(entry));
    write();
}

// A new batch notes each step before it is taken, so that one killed
// between the step and its record still tells what it was taking; undo and
// redo leave a step they were taking as it was, which the next undo or redo
// finds moved already and leaves.
void HistoryRecorder::fileStarting(qsizetype position, const QByteArray &newName,
                                   const FileIdentity &found)
{
    if (m_file < 0 || m_kind != Kind::Batch)
        return;
    m_found = found;
    append(HistoryRecord::starting(m_request->names.at(position), newName, found));
    write();
}

void HistoryRecorder::fileDone(qsizetype position, const QByteArray &newName,
                               const FileIdentity &made)
{
    Q_UNUSED(newName);
    if (m_file < 0)
        return;
    switch (m_kind) {
    case Kind::Batch:
        ++m_recorded;
        // Where the file is what it was before the step, that is known.
        append(made.isSameFile(m_found) ? HistoryRecord::done() : HistoryRecord::done(made));
        break;
    case Kind::Undo:
        append(HistoryRecord::undone(m_steps.at(position), QDateTime::currentMSecsSinceEpoch(),
                                     made));
        break;
    case Kind::Redo:
        append(HistoryRecord::redone(m_steps.at(position), made));
        break;
    }
    // Undo and redo write in groups: one killed midway leaves the steps of
    // its last group as still to be taken back or done again, which the
    // next undo or redo finds moved already and leaves.
    if (m_kind != Kind::Batch
        && (m_pending.size() >= groupBytes || !m_sinceWrite.isValid()
            || m_sinceWrite.hasExpired(groupMs)))
        write();
}

void HistoryRecorder::fileLeft(qsizetype position)
{
    Q_UNUSED(position);
    if (m_file >= 0 && m_kind == Kind::Batch)
        append(HistoryRecord::left());
}

void HistoryRecorder::append(const QByteArray &record)
{
    m_pending += record;
}

// Records that could not be written whole end the history of this batch:
// what follows them would not be read.
void HistoryRecorder::write()
{
    m_sinceWrite.start();
    if (m_pending.isEmpty() || m_file < 0)
        return;
    const int error = m_operations->appendHistory(m_file, m_pending);
    m_pending.clear();
    if (error == 0)
        return;
    m_operations->closeFile(m_file);
    m_file = -1;
}
