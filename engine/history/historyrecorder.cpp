#include "historyrecorder.h"

#include "fileoperations.h"

#include <QDateTime>

#include <algorithm>
#include <ctime>

namespace {

constexpr qsizetype groupBytes = 64 * 1024;
constexpr qsizetype groupSteps = 512;
constexpr qint64 groupMs = 50;

// The kernel stamps a change to a file with a clock that moves in ticks of
// a few milliseconds: once it has passed the moment a step was confirmed,
// any later change to that file is stamped later, and undo tells it. Once
// per batch, at most a tick.
void waitForTheClockToPass(const struct timespec &moment)
{
    const auto passed = [&moment] {
        struct timespec now;
        ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
        return now.tv_sec > moment.tv_sec
                || (now.tv_sec == moment.tv_sec && now.tv_nsec > moment.tv_nsec);
    };
    const struct timespec pause = { 0, 1000000 };
    for (int tries = 0; tries < 100 && !passed(); ++tries)
        ::nanosleep(&pause, nullptr);
}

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
    waitForTheClockToPass(m_lastDoneAt);
    // Noted ahead and never reached: the batch was stopped.
    while (m_settled < m_ahead.size())
        settle(Step::Left);
    write();
    if (m_file < 0)
        return;
    m_operations->closeFile(std::exchange(m_file, -1));
    if (m_kind == Kind::Batch && m_recorded == 0)
        m_operations->removeHistory(m_entry);
}

void HistoryRecorder::begin(FileOperations &operations, int folder, const BatchRequest &request,
                            const BatchPlan &plan, std::optional<InodeTable> inodes)
{
    m_operations = &operations;
    m_folder = folder;
    m_request = &request;
    m_plan = &plan;
    m_sinceWrite.start();
    m_pending.reserve(groupBytes + 4096);
    if (m_kind != Kind::Batch) {
        m_file = operations.openHistory(m_entry);
        return;
    }
    m_file = operations.createHistory(m_entry);
    if (m_file < 0)
        return;
    // Where a step changes what identifies its file (a copy is a file of
    // its own; FUSE and FAT drivers make inode numbers up, fusefat stamps a
    // renamed file with the time), a step not settled in the history could
    // not be proven the batch's after a kill: each is written as it ends.
    // Such steps are slow beside the write.
    m_writeEachStep = request.action != BatchAction::Rename || !operations.keepsInodes(folder);
    if (!m_writeEachStep && inodes) {
        m_inodes = *std::move(inodes);
    } else if (!m_writeEachStep) {
        m_inodes.reserve(request.names.size());
        if (operations.readNames(folder,
                                 [this](QByteArrayView name, unsigned char, ino_t inode) {
                                     m_inodes.add(name, inode);
                                 })
            != 0)
            m_inodes.clear();
    }
    const FolderPlace place = operations.placeOf(folder);
    HistoryEntry entry;
    entry.folderKey = place.key;
    entry.folderPath = place.path;
    entry.action = request.action;
    entry.searchText = request.searchText;
    entry.replacementText = request.replacementText;
    entry.madeAt = QDateTime::currentMSecsSinceEpoch();
    m_pending += HistoryRecord::header(entry);
    write();
}

void HistoryRecorder::fileStarting(qsizetype position)
{
    if (m_file >= 0 && m_kind == Kind::Batch && position >= m_notedUntil)
        noteAhead(position);
}

// The next group of steps the batch plans, each with what its file is now,
// written before the first of them is taken, with the ends of the steps
// before.
void HistoryRecorder::noteAhead(qsizetype position)
{
    // Steps noted before and all settled are not needed any more.
    if (m_settled == m_ahead.size()) {
        m_ahead.resize(0);
        m_settled = 0;
    }
    // The group's inode numbers, each far from the last in memory, are
    // fetched together before they are read one by one.
    const qsizetype groupEnd = std::min(m_plan->size(), position + groupSteps);
    for (qsizetype at = position; at < groupEnd; ++at)
        m_inodes.prefetch(m_request->names.at(at));
    const qsizetype written = m_pending.size();
    qsizetype noted = 0;
    qsizetype at = position;
    for (; at < m_plan->size() && noted < groupSteps && m_pending.size() - written < groupBytes;
         ++at) {
        const FileResult &planned = m_plan->at(at);
        if (planned.fate != FileFate::NotReached)
            continue;
        const QByteArray &name = m_request->names.at(at);
        FileIdentity found;
        if (const ino_t inode = m_inodes.inodeOf(name)) {
            found.inode = inode;
            found.type = S_IFREG; // else the batch leaves it
            found.size = FileIdentity::unknownSize;
        } else if (m_operations->identify(m_folder, name, found) != 0) {
            found = {};
        }
        HistoryRecord::appendStarting(m_pending, name, planned.newName, found);
        m_ahead.append({ at, found });
        ++noted;
    }
    m_notedUntil = at;
    write();
}

void HistoryRecorder::fileDone(qsizetype position, const FileIdentity &made)
{
    if (m_file < 0)
        return;
    switch (m_kind) {
    case Kind::Batch: {
        ++m_recorded;
        const FileIdentity *before
                = m_settled < m_ahead.size() ? &m_ahead[m_settled].second : nullptr;
        if (made.inode == 0 && before && before->size == FileIdentity::unknownSize) {
            // Known by its inode number: the file is the batch's while it
            // has not changed since now, a moment after its rename.
            FileIdentity left = *before;
            ::clock_gettime(CLOCK_REALTIME, &left.modified);
            m_lastDoneAt = left.modified;
            settle(Step::Done, &left);
            return;
        }
        const bool asBefore = made.inode == 0 || (before && made.isSameFile(*before));
        settle(Step::Done, asBefore ? nullptr : &made);
        return;
    }
    case Kind::Undo:
        HistoryRecord::appendUndone(m_pending, m_steps.at(position),
                                    QDateTime::currentMSecsSinceEpoch(), made);
        break;
    case Kind::Redo:
        HistoryRecord::appendRedone(m_pending, m_steps.at(position), made);
        break;
    }
    // Undo and redo killed midway leave the steps of their last group as
    // still to be taken back or done again, which the next undo or redo
    // finds moved already and leaves.
    if (m_pending.size() >= groupBytes || m_sinceWrite.hasExpired(groupMs))
        write();
}

void HistoryRecorder::fileLeft(qsizetype position)
{
    Q_UNUSED(position);
    if (m_file >= 0 && m_kind == Kind::Batch)
        settle(Step::Left);
}

// Ends the oldest step noted ahead; written with the next group, or once
// the batch has run a while without one.
void HistoryRecorder::settle(Step step, const FileIdentity *made)
{
    if (m_settled >= m_ahead.size())
        return;
    ++m_settled;
    if (step == Step::Done)
        HistoryRecord::appendDone(m_pending, made);
    else
        m_pending += HistoryRecord::left();
    if (m_writeEachStep || m_sinceWrite.hasExpired(groupMs))
        write();
}

// Records that could not be written whole end the history of this batch:
// what follows them would not be read.
void HistoryRecorder::write()
{
    m_sinceWrite.start();
    if (m_pending.isEmpty() || m_file < 0)
        return;
    const int error = m_operations->appendHistory(m_file, m_pending);
    m_pending.resize(0); // keeps its room for the next group
    if (error == 0)
        return;
    m_operations->closeFile(m_file);
    m_file = -1;
}
