#pragma once

#include "historyentry.h"

#include <memory>

class FileOperations;
class HistoryRecorder;

// The history of batches as undo and redo read it, kept within bounds:
// the last maxEntries batches of the last maxAgeDays days.
namespace BatchHistory {

constexpr qsizetype maxEntries = 100;
constexpr int maxAgeDays = 30;

// Every batch of the history, oldest first, its steps counted
// (stepCount, undoneStepCount) and not kept; those beyond its bounds are
// removed. With a folder, only the batches made there, wherever its medium
// is mounted now (none where it cannot be opened), read through from the
// newest down to the one that undo takes back: those before it come with
// their header alone.
QList<HistoryEntry> read(FileOperations &operations, qint64 now);
QList<HistoryEntry> readFolder(FileOperations &operations, const QString &folder, qint64 now);

// Of one folder's batches, oldest first: the one Ctrl+Z takes back (the
// newest that has files still done) and the one Ctrl+Shift+Z does again
// (the oldest after that whose files were taken back, unless a batch made
// after it was taken back).
std::optional<qsizetype> undoTarget(const QList<HistoryEntry> &entries);
std::optional<qsizetype> redoTarget(const QList<HistoryEntry> &entries);

// A batch that takes an entry back or does it again, in the open folder,
// with what records it.
struct Action
{
    BatchRequest request;
    std::shared_ptr<HistoryRecorder> record;
};
// Renames back, last first, so that chains and swaps come back right; a
// copy batch's copies go to the trash. Only files still as the batch left
// them are touched.
Action undo(const HistoryEntry &entry, const QString &folder);
// Does again what undo took back, first first.
Action redo(const HistoryEntry &entry, const QString &folder);

} // namespace BatchHistory
