#include "batchhistory.h"

#include "fileoperations.h"
#include "historyrecorder.h"
#include "pathtext.h"

#include <algorithm>

namespace {

// A header holds the folder and the texts; one longer than this is not one
// of ours.
constexpr qsizetype headerLimit = 64 * 1024;
constexpr qsizetype entryLimit = qsizetype(1) << 30;

// Names sort as the batches were made; entries whose header cannot be read
// are left where they are.
QList<HistoryEntry> readHeaders(FileOperations &operations, qint64 now)
{
    QList<QByteArray> names = operations.historyNames();
    std::sort(names.begin(), names.end());
    QList<HistoryEntry> entries;
    const qint64 oldest = now - qint64(BatchHistory::maxAgeDays) * 24 * 3600 * 1000;
    for (const QByteArray &name : std::as_const(names)) {
        QByteArray content;
        struct timespec written;
        if (operations.readHistory(name, content, headerLimit, written) != 0)
            continue;
        const std::optional<HistoryEntry> entry = HistoryRecord::read(name, content, true);
        if (!entry)
            continue;
        if (entry->madeAt < oldest) {
            operations.removeHistory(name);
            continue;
        }
        entries.append(*entry);
    }
    while (entries.size() > BatchHistory::maxEntries)
        operations.removeHistory(entries.takeFirst().name);
    return entries;
}

void readSteps(FileOperations &operations, HistoryEntry &entry)
{
    QByteArray content;
    struct timespec written;
    if (operations.readHistory(entry.name, content, entryLimit, written) != 0)
        return;
    std::optional<HistoryEntry> whole = HistoryRecord::read(entry.name, content);
    if (!whole)
        return;
    entry = std::move(*whole);
    // A step known by its inode number that its batch was killed before
    // confirming was taken at most a moment after the last record was
    // written, as steps are confirmed every 50 ms: the file is the batch's
    // while it has not changed since a second after that. (One whose rename
    // took longer is left as changed.)
    written.tv_sec += 1;
    for (HistoryStep &step : entry.steps)
        if (!step.confirmed && step.identity.size == FileIdentity::unknownSize)
            step.identity.modified = written;
}

} // namespace

QList<HistoryEntry> BatchHistory::read(FileOperations &operations, qint64 now)
{
    QList<HistoryEntry> entries = readHeaders(operations, now);
    // A hundred batches of 100,000 files would not fit in memory at once.
    for (HistoryEntry &entry : entries) {
        readSteps(operations, entry);
        entry.stepCount = entry.knownDoneCount() + entry.undoneCount();
        entry.undoneStepCount = entry.undoneCount();
        entry.steps = {};
    }
    return entries;
}

QList<HistoryEntry> BatchHistory::readFolder(FileOperations &operations, const QString &folder,
                                             qint64 now)
{
    const int handle = operations.openFolder(pathBytes(folder));
    if (handle < 0)
        return {};
    const FolderPlace place = operations.placeOf(handle);
    operations.closeFolder(handle);
    QList<HistoryEntry> entries = readHeaders(operations, now);
    entries.removeIf(
            [&](const HistoryEntry &entry) { return !entry.isOfFolder(place.key, place.path); });
    // Undo and redo look no further back than the newest batch with files
    // still done.
    for (qsizetype i = entries.size() - 1; i >= 0; --i) {
        readSteps(operations, entries[i]);
        if (entries[i].doneCount() > 0)
            break;
    }
    return entries;
}

std::optional<qsizetype> BatchHistory::undoTarget(const QList<HistoryEntry> &entries)
{
    for (qsizetype i = entries.size() - 1; i >= 0; --i)
        if (entries[i].doneCount() > 0)
            return i;
    return std::nullopt;
}

std::optional<qsizetype> BatchHistory::redoTarget(const QList<HistoryEntry> &entries)
{
    const qsizetype first = undoTarget(entries).value_or(-1) + 1;
    for (qsizetype i = first; i < entries.size(); ++i) {
        if (entries[i].undoneCount() == 0)
            continue;
        // A batch made after this one was taken back leaves it undone (one
        // made in the same millisecond counts as made after).
        const qint64 undoneAt = entries[i].lastUndoneAt();
        const bool madeSince = std::any_of(
                entries.cbegin() + i + 1, entries.cend(),
                [undoneAt](const HistoryEntry &later) { return later.madeAt >= undoneAt; });
        if (!madeSince)
            return i;
    }
    return std::nullopt;
}

BatchHistory::Action BatchHistory::undo(const HistoryEntry &entry, const QString &folder)
{
    BatchRequest request;
    request.folder = folder;
    request.action = entry.action == BatchAction::Copy ? BatchAction::Trash : BatchAction::Rename;
    request.searchText = entry.replacementText;
    request.replacementText = entry.searchText;
    const qsizetype count = entry.steps.size();
    QList<QByteArray> oldNames;
    oldNames.reserve(count);
    request.names.reserve(count);
    request.expected.emplace().reserve(count);
    request.unconfirmed.emplace().reserve(count);
    QList<qsizetype> steps;
    steps.reserve(count);
    for (qsizetype i = count - 1; i >= 0; --i) {
        const HistoryStep &step = entry.steps[i];
        if (step.undone)
            continue;
        request.names.append(step.to);
        oldNames.append(step.from);
        request.expected->append(step.identity);
        request.unconfirmed->append(!step.confirmed);
        steps.append(i);
    }
    if (request.action == BatchAction::Rename)
        request.newNames = std::move(oldNames);
    return { std::move(request), HistoryRecorder::forUndo(entry.name, std::move(steps)) };
}

BatchHistory::Action BatchHistory::redo(const HistoryEntry &entry, const QString &folder)
{
    BatchRequest request;
    request.folder = folder;
    request.action = entry.action;
    request.searchText = entry.searchText;
    request.replacementText = entry.replacementText;
    request.newNames.emplace();
    QList<qsizetype> steps;
    QList<FileIdentity> expected;
    for (qsizetype i = 0; i < entry.steps.size(); ++i) {
        const HistoryStep &step = entry.steps[i];
        if (!step.undone)
            continue;
        request.names.append(step.from);
        request.newNames->append(step.to);
        expected.append(step.undoneIdentity);
        steps.append(i);
    }
    // A renamed file goes again only where it is the one undo brought back;
    // a copy is made anew from whatever its source now is.
    if (entry.action == BatchAction::Rename)
        request.expected = std::move(expected);
    return { std::move(request), HistoryRecorder::forRedo(entry.name, std::move(steps)) };
}
