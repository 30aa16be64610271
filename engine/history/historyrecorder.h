#pragma once

#include "batchrecord.h"
#include "historyentry.h"
#include "inodetable.h"

#include <QElapsedTimer>

#include <memory>

// Writes a batch into the history as it runs. A new batch gets an entry of
// its own, written before its first file: the steps it is about to take are
// noted ahead in groups, each with what its file is before it, and each
// step's end follows, so that a batch killed at any moment leaves a history
// that, with the folder, tells what it did. An undo or redo marks the steps
// of the entry it takes back or does again. Records are written in groups
// (at most 64 KiB or 50 ms apart). Where the history cannot be written the
// batch goes on, and cannot be undone.
class HistoryRecorder : public BatchRecord
{
public:
    static std::unique_ptr<HistoryRecorder> forBatch();
    // steps: for each listed file of the undo or redo, the entry's step.
    static std::unique_ptr<HistoryRecorder> forUndo(QByteArray entry, QList<qsizetype> steps);
    static std::unique_ptr<HistoryRecorder> forRedo(QByteArray entry, QList<qsizetype> steps);
    ~HistoryRecorder() override;

    // A new batch's steps are noted with what their files are before them.
    bool takesInodeNumbers() const override { return m_kind == Kind::Batch; }
    void begin(FileOperations &operations, int folder, const BatchRequest &request,
               const BatchPlan &plan, std::optional<InodeTable> inodes) override;
    void fileStarting(qsizetype position) override;
    void fileDone(qsizetype position, const FileIdentity &made) override;
    void fileLeft(qsizetype position) override;
    // A new batch that did nothing leaves no entry.
    void end() override;

private:
    enum class Kind { Batch, Undo, Redo };
    HistoryRecorder(Kind kind, QByteArray entry, QList<qsizetype> steps);
    void noteAhead(qsizetype position);
    enum class Step { Done, Left };
    // made: what the file is after the step, where not what it was.
    void settle(Step step, const FileIdentity *made = nullptr);
    void write();

    const Kind m_kind;
    QByteArray m_entry;
    const QList<qsizetype> m_steps;
    FileOperations *m_operations = nullptr;
    int m_folder = -1;
    const BatchRequest *m_request = nullptr;
    const BatchPlan *m_plan = nullptr;
    int m_file = -1;
    qsizetype m_recorded = 0;
    QByteArray m_pending; // records not written yet
    QElapsedTimer m_sinceWrite;
    // A new batch's steps noted ahead and not settled yet, in order: the
    // position and what its file was before it.
    QList<std::pair<qsizetype, FileIdentity>> m_ahead;
    qsizetype m_settled = 0; // of m_ahead
    qsizetype m_notedUntil = 0; // positions below are noted ahead
    bool m_writeEachStep = false;
    // Where renames keep inode numbers: each name's inode number, from one
    // read of the folder instead of a look-up per file.
    InodeTable m_inodes;
    // When the last step known by its inode number was confirmed.
    struct timespec m_lastDoneAt = {};
};
