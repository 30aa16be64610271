#pragma once

#include "batchrequest.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// One file a batch renamed or copied, as its history keeps it.
struct HistoryStep
{
    QByteArray from;
    QByteArray to;
    // What the file under `to` was once the step was done, told again after
    // each redo. Where the batch ended before it could say the step was
    // done, what the file under `from` was before it (a copy's source, whose
    // inode the copy does not share: inode 0).
    FileIdentity identity;
    bool confirmed = false;
    // Taken back by an undo, and not done again since.
    bool undone = false;
    qint64 undoneAt = 0; // ms since the epoch, of the last undo
    // What the file under `from` was once undone (some media stamp a file
    // with the time of its rename).
    FileIdentity undoneIdentity = {};
};

// One batch of the history: where, what, when, and what became of each
// file it renamed or copied, undo and redo included.
struct HistoryEntry
{
    QByteArray name; // of its file in the history folder
    QByteArray folderKey; // FolderPlace::key
    QByteArray folderPath; // FolderPlace::path
    BatchAction action = BatchAction::Rename;
    QString searchText;
    QString replacementText;
    qint64 madeAt = 0; // ms since the epoch
    QList<HistoryStep> steps; // in the order they were done
    // Where the steps were counted and not kept (the list of all batches).
    qsizetype stepCount = 0;
    qsizetype undoneStepCount = 0;

    qsizetype doneCount() const;
    // Of those, the steps known to have been taken: a batch killed midway
    // may not have taken the last it noted.
    qsizetype knownDoneCount() const;
    qsizetype undoneCount() const;
    qint64 lastUndoneAt() const;
    bool isOfFolder(const QByteArray &key, const QByteArray &path) const;
};

// The records of a history file. Each is one line that ends in a checksum,
// written in one go: a line torn by a kill or a power cut, and all after
// it, are not read.
namespace HistoryRecord {
QByteArray header(const HistoryEntry &entry);
// A step about to be taken, and the same step done.
QByteArray starting(const QByteArray &from, const QByteArray &to, const FileIdentity &found);
// made: where it is not what the file was before the step.
QByteArray done();
QByteArray done(const FileIdentity &made);
// The same, appended to records as a batch writes them one after another.
void appendStarting(QByteArray &records, const QByteArray &from, const QByteArray &to,
                    const FileIdentity &found);
void appendDone(QByteArray &records, const FileIdentity *made);
void appendUndone(QByteArray &records, qsizetype step, qint64 at, const FileIdentity &identity);
void appendRedone(QByteArray &records, qsizetype step, const FileIdentity &identity);
QByteArray left();
QByteArray undone(qsizetype step, qint64 at, const FileIdentity &identity);
QByteArray redone(qsizetype step, const FileIdentity &identity);

// Nullopt where the header is not whole. With headerOnly, no step is read.
std::optional<HistoryEntry> read(const QByteArray &name, const QByteArray &content,
                                 bool headerOnly = false);
} // namespace HistoryRecord
