#pragma once

#include "batchrecord.h"
#include "historyentry.h"

#include <QElapsedTimer>

#include <memory>

// Writes a batch into the history as it runs: a new batch gets an entry of
// its own, written before its first file; an undo or redo marks the steps
// of the entry it takes back or does again, each as it is done. Where the
// history cannot be written the batch goes on, and cannot be undone.
class HistoryRecorder : public BatchRecord
{
public:
    static std::unique_ptr<HistoryRecorder> forBatch();
    // steps: for each listed file of the undo or redo, the entry's step.
    static std::unique_ptr<HistoryRecorder> forUndo(QByteArray entry, QList<qsizetype> steps);
    static std::unique_ptr<HistoryRecorder> forRedo(QByteArray entry, QList<qsizetype> steps);
    ~HistoryRecorder() override;

    void begin(FileOperations &operations, int folder, const BatchRequest &request) override;
    void fileStarting(qsizetype position, const QByteArray &newName,
                      const FileIdentity &found) override;
    void fileDone(qsizetype position, const QByteArray &newName, const FileIdentity &made) override;
    void fileLeft(qsizetype position) override;
    // A new batch that did nothing leaves no entry.
    void end() override;

    // Whether every record so far reached the history.
    bool isWhole() const { return m_file >= 0; }

private:
    enum class Kind { Batch, Undo, Redo };
    HistoryRecorder(Kind kind, QByteArray entry, QList<qsizetype> steps);
    void append(const QByteArray &record);
    void write();

    const Kind m_kind;
    QByteArray m_entry;
    const QList<qsizetype> m_steps;
    FileOperations *m_operations = nullptr;
    const BatchRequest *m_request = nullptr;
    int m_file = -1;
    qsizetype m_recorded = 0;
    // A step's end is written with the next step's start, in one write.
    QByteArray m_pending;
    FileIdentity m_found; // of the file in hand
    QElapsedTimer m_sinceWrite;
};
