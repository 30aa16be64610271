#pragma once

#include "folderplace.h"
#include "pendingstep.h"

#include <QByteArray>
#include <QList>

#include <optional>

class FileOperations;

// What a batch has in hand, kept in a journal outside the folder: every
// step that could leave something nobody asked for, noted before it is
// taken and kept until it is over, done or undone. A batch that no longer
// runs leaves its journal behind, and the next batch or window on the
// folder puts right what the steps still in it left; so does a step that
// its batch could not undo, as the medium failed. The journal is made on
// the first step that needs it, so that media where every step is atomic
// never see one.
class BatchJournal
{
public:
    BatchJournal(FileOperations &operations, int folder);
    // The batch is over: its journal goes, unless a step in it is still
    // unfinished.
    ~BatchJournal();
    BatchJournal(const BatchJournal &) = delete;
    BatchJournal &operator=(const BatchJournal &) = delete;

    // A step noted in the journal. Not finished, it stays there when the
    // object goes: the next opening of the folder puts it right.
    class Step
    {
    public:
        Step() = default;
        Step(Step &&other) noexcept;
        Step &operator=(Step &&other) noexcept;
        ~Step();

        // False where the journal could not be written: the step must not
        // be taken.
        bool isNoted() const { return m_journal != nullptr; }
        // Notes what the step made, so that only that is ever removed.
        void made(const FileIdentity &identity);
        // Done or undone: nothing of it is left in the folder.
        void finish();

    private:
        friend class BatchJournal;
        Step(BatchJournal *journal, quint64 id) : m_journal(journal), m_id(id) { }

        BatchJournal *m_journal = nullptr;
        quint64 m_id = 0;
    };
    [[nodiscard]] Step begin(PendingStep step);

    // Whether the journal can be kept at all; made now where it can.
    bool isAvailable();

    // The content of a journal.
    struct Content
    {
        // The folder's place (FolderPlace::key) and path: the journal
        // belongs to a folder where either is the same.
        QByteArray folder;
        QByteArray path;
        QByteArray boot; // the boot that ran the batch, empty where unknown
        QList<PendingStep> steps; // oldest first
    };
    static QByteArray encode(const Content &content);
    // Nullopt where the content is not a whole journal of this program.
    static std::optional<Content> decode(const QByteArray &bytes);
    // Why a whole journal cannot be trusted (a step that names anything
    // but one entry of its own folder, or a hidden name of a form this
    // program does not make), or empty.
    static QByteArray whyUntrusted(const Content &content);

private:
    struct Noted
    {
        quint64 id;
        PendingStep step;
    };

    bool open();
    bool write();
    void end(quint64 id);
    void setMade(quint64 id, const FileIdentity &identity);

    FileOperations &m_operations;
    const int m_folder;
    FolderPlace m_place;
    QList<Noted> m_steps;
    quint64 m_nextId = 1;
    QByteArray m_name;
    int m_file = -1;
    bool m_unavailable = false;
};
