#pragma once

#include "fileoperations.h"

#include <optional>

// The real file system, through Linux's *at system calls.
class PosixFileOperations : public FileOperations
{
public:
    // Journals go to the given local folder, by default the user's state
    // folder (XDG_STATE_HOME, else ~/.local/state), the history to the
    // folder "history" beside it.
    explicit PosixFileOperations(QByteArray journalFolder = defaultJournalFolder());

    static QByteArray defaultJournalFolder();

    int openFolder(const QByteArray &path) override;
    void closeFolder(int folder) override;
    int tryLockFolder(int folder) override;
    FolderPlace placeOf(int folder) override;

    int renameNoReplace(int folder, const QByteArray &from, const QByteArray &to) override;
    int renameReplacing(int folder, const QByteArray &from, const QByteArray &to) override;
    int link(int folder, const QByteArray &from, const QByteArray &to) override;
    int unlink(int folder, const QByteArray &name) override;
    int identify(int folder, const QByteArray &name, FileIdentity &identity) override;
    int moveToTrash(int folder, const QByteArray &name) override;
    bool writesNamesFirst(int folder) override;
    bool keepsInodes(int folder) override;
    NameLimits nameLimits(int folder) override;
    int claim(int folder, const QByteArray &name) override;
    int readNames(int folder, const NameVisitor &each) override;

    int openSource(int folder, const QByteArray &name, struct stat &source) override;
    int createUnnamed(int folder, mode_t permissions) override;
    int createNamed(int folder, const QByteArray &name, mode_t permissions) override;
    int copyContent(int in, int out, const CopyProgress &progress) override;
    int copyTimes(int out, const struct stat &source) override;
    int flushFile(int file) override;
    void startFlush(int file) override;
    int linkUnnamed(int file, int folder, const QByteArray &name) override;
    int closeFile(int file) override;

    int createJournal(QByteArray &name) override;
    int writeJournal(int journal, const QByteArray &content) override;
    QList<QByteArray> journalNames() override;
    int openJournal(const QByteArray &name, QByteArray &content) override;
    int removeJournal(const QByteArray &name) override;
    int setJournalAside(const QByteArray &name, const QByteArray &why) override;

    int createHistory(QByteArray &name) override;
    int openHistory(const QByteArray &name) override;
    int appendHistory(int file, const QByteArray &record) override;
    QList<QByteArray> historyNames() override;
    int readHistory(const QByteArray &name, QByteArray &content, qsizetype limit,
                    struct timespec &written) override;
    int removeHistory(const QByteArray &name) override;

    QByteArray bootTag() override;

private:
    static int openOwnFolder(const QByteArray &path, bool create);
    // The names in such a folder that are not hidden and end in suffix.
    static QList<QByteArray> visibleNamesEndingIn(const QByteArray &path, const char *suffix);

    QByteArray m_journalFolder;
    QByteArray m_historyFolder; // beside the journal folder
    // Read once: batches and reads of folders ask it from their threads.
    const QByteArray m_bootTag;
};
