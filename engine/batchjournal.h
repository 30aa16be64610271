#pragma once

#include <QByteArray>
#include <QList>

class FileOperations;

// A step of a batch that, cut short, would leave something in the folder
// that nobody asked for.
struct PendingStep
{
    enum Kind : char {
        Probe = 'p', // a hidden empty file that tells whether the medium ignores case
        Temporary = 't', // a file on its way through a hidden temporary name
        Claim = 'c', // an empty file made to hold a new name until the file is renamed onto it
        Part = 'w', // a copy being written under a hidden name
    };

    Kind kind = Probe;
    QByteArray from;
    QByteArray to;
    QByteArray temporary;

    bool operator==(const PendingStep &other) const = default;
};

// What a running batch has in hand, kept in a journal outside the folder:
// the steps it is in the middle of, innermost last. A batch that no longer
// runs leaves its journal behind, and the next batch or window on the folder
// puts right what its steps left. The journal is made on the first step
// that needs it, so that media where every step is atomic never see one.
class BatchJournal
{
public:
    BatchJournal(FileOperations &operations, QByteArray folder);
    // The batch is over: its journal goes.
    ~BatchJournal();
    BatchJournal(const BatchJournal &) = delete;
    BatchJournal &operator=(const BatchJournal &) = delete;

    // Notes a step before it is taken, for as long as the returned object
    // lives. Without a journal (no local folder for it) the batch goes on:
    // the journal is a safety net, not a condition.
    class Step
    {
    public:
        explicit Step(BatchJournal *journal) : m_journal(journal) { }
        ~Step()
        {
            if (m_journal)
                m_journal->end();
        }
        Step(const Step &) = delete;
        Step &operator=(const Step &) = delete;

    private:
        BatchJournal *m_journal;
    };
    [[nodiscard]] static Step begin(BatchJournal *journal, PendingStep step);
    // Makes the journal now, for a step that is noted only once taken.
    static void prepare(BatchJournal *journal);

    // A folder's path as journals hold it: one folder, one spelling.
    static QByteArray folderKey(QByteArray path);

    static QByteArray encode(const QByteArray &folder, const QList<PendingStep> &steps);
    // False where the content is not a whole journal.
    static bool decode(const QByteArray &content, QByteArray &folder, QList<PendingStep> &steps);

private:
    void end();
    bool open();
    void write();

    FileOperations &m_operations;
    const QByteArray m_folder;
    QList<PendingStep> m_steps;
    QByteArray m_name;
    int m_file = -1;
    bool m_unavailable = false;
};
