#pragma once

#include "batchjournal.h"
#include "inodetable.h"
#include "temporaryname.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <memory>
#include <optional>

class FileOperations;

// Renames files inside one folder without ever replacing another file, by
// the safest way the folder's medium offers. What the medium cannot do is
// learnt from its first answer and not asked again, since each refused call
// costs a round trip on slow media. Steps that could leave something behind
// if the batch were cut short are noted in the journal first (one of the
// renamer's own where none is given), and not taken where it cannot be.
class SafeRenamer
{
public:
    SafeRenamer(FileOperations &operations, int folder, BatchJournal *journal = nullptr);

    // Returns 0 or an errno value; on failure the file keeps its old name,
    // or, where neither the new name nor the way back could be had, goes
    // under a visible name made from its old one, given in keptAs; where
    // even that failed, keptAs is the hidden name it is under, which its
    // journal keeps for the next opening of the folder. Only a regular
    // file is renamed: any other entry stays (notARegularFile).
    int rename(const QByteArray &from, const QByteArray &to, QByteArray *keptAs = nullptr);

    // What a move knows of the entry it moves.
    enum class Entry {
        Any,
        OnlyAFile, // any other entry stays where it is (notARegularFile)
        OwnFile, // a hidden file this batch made, which nobody else changes
    };

    // Moves a file to a name that nothing holds; EEXIST when one does.
    int moveToFreeName(const QByteArray &from, const QByteArray &to, Entry entry = Entry::Any);

    // Moves a file out of a hidden name to the first free visible name made
    // from the given one ("photo (2).jpg"), which keptAs receives.
    int moveToVisibleName(const QByteArray &from, const QByteArray &name, QByteArray &keptAs);

    // A hidden name in the folder that shows whose it is: the file's own
    // name where the medium takes the length, else a short one.
    QByteArray temporaryName(const QByteArray &name, int attempt, LeftoverKind kind) const;

    // Whether two names are spellings of one name in letter case only.
    static bool differInCaseOnly(const QByteArray &from, const QByteArray &to);

    // Where a temporary name was too long for the medium. SFTP servers
    // answer EBADMSG where others answer ENAMETOOLONG.
    static bool isTooLong(int error);
    void useShortTemporaryNames() { m_shortTemporaryNames = true; }

    // Whether unnamed files are still worth asking for here.
    bool unnamedFiles() const { return m_unnamedFiles; }
    void noUnnamedFiles() { m_unnamedFiles = false; }

    // The folder's hidden names as read once by this renamer (none where
    // it could not be read); forgetFolderRead() has the folder read again
    // when next needed, after moves made without this renamer's knowledge.
    const QList<QByteArray> &hiddenNamesInFolder();
    void forgetFolderRead();
    // What a read of the caller's told, which the folder still holds: the
    // links among the names, and no hidden name of a batch cut short. The
    // folder is then not read again for this.
    void takeEntriesAsListed(const QList<QByteArray> &links);
    // Asked before the folder is read: the read keeps each name's inode
    // number too, for the history, with room for about this many names.
    // Taken once, where the folder was read.
    void keepInodeNumbers(qsizetype names) { m_inodesExpected = names; }
    std::optional<InodeTable> takeInodesRead();

    FileOperations &operations() const { return m_operations; }
    int folder() const { return m_folder; }
    BatchJournal &journal() const { return *m_journal; }

private:
    enum class Offered { Unknown, Yes, No };

    bool mediumIgnoresCase();
    int moveByTheMediumsWay(const QByteArray &from, const QByteArray &to, Entry entry);
    int requireRegularFile(const QByteArray &name);
    bool readFolderOnce();
    bool isFreeAsFarAsKnown(const QByteArray &name, const QByteArray &heldBy);
    void moved(const QByteArray &from, const QByteArray &to);
    void settle(const QByteArray &name);
    int linkAndUnlink(const QByteArray &from, const QByteArray &to, Entry entry);
    int claimAndRename(const QByteArray &from, const QByteArray &to);
    void giveUpClaim(const QByteArray &name, const FileIdentity &made, BatchJournal::Step &step);
    int renameThroughTemporary(const QByteArray &from, const QByteArray &to, QByteArray *keptAs);

    FileOperations &m_operations;
    int m_folder;
    std::unique_ptr<BatchJournal> m_ownJournal;
    BatchJournal *m_journal;
    const bool m_writesNamesFirst;
    Offered m_noReplaceRenames = Offered::Unknown;
    Offered m_hardLinks = Offered::Unknown;
    Offered m_ignoresCase = Offered::Unknown;
    // The folder as read once, when the batch first needed to know what an
    // entry is or whether a name is free; of 100,000 files only what is not
    // a file, and the hidden names, are kept.
    std::optional<bool> m_folderReadable;
    QHash<QByteArray, char> m_notFilesWhenRead; // name -> dirent type
    QList<QByteArray> m_hiddenNamesRead;
    qsizetype m_inodesExpected = -1; // -1: not kept
    std::optional<InodeTable> m_inodesRead;
    // Those names, case folded and counted, changed by this batch's moves
    // since.
    std::optional<QHash<QString, int>> m_knownNames;
    bool m_shortTemporaryNames = false;
    bool m_unnamedFiles = true;
};
