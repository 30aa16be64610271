#pragma once

#include "folderplace.h"
#include "namelimits.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <functional>
#include <sys/stat.h>
#include <sys/types.h>

// Identity of a directory entry, as lstat sees it. Shares make inode
// numbers up per path, so size and modification time count as well.
struct FileIdentity
{
    dev_t device = 0;
    ino_t inode = 0;
    mode_t type = 0; // the S_IFMT bits
    off_t size = 0;
    struct timespec modified = {};
    // When its inode last changed (ctime): a rename sets it, as does every
    // later change of the file's content or status.
    struct timespec changed = {};

    // What a batch knows of a file it renamed on a medium that keeps inode
    // numbers, read in one listing of the folder rather than per file: the
    // inode number, and instead of size and time (size is unknownSize),
    // the latest change time (in `modified`) the file may have to be the
    // one the batch left.
    static constexpr off_t unknownSize = -1;

    bool isSameFile(const FileIdentity &other) const
    {
        return device == other.device && inode == other.inode && type == other.type
                && size == other.size && modified.tv_sec == other.modified.tv_sec
                && modified.tv_nsec == other.modified.tv_nsec;
    }
    bool isRegularFile() const { return type == S_IFREG; }
    // The same file as far as its medium can tell: where inode numbers are
    // made up anew (shares, FAT, FUSE) or other's is not known (0), by its
    // kind, size and modification time alone; never by the device, which a
    // card put back in changes.
    bool isSameFileOn(const FileIdentity &other, bool keepsInodes) const
    {
        if (other.size == unknownSize)
            return keepsInodes && other.inode != 0 && inode == other.inode && type == other.type
                    && (changed.tv_sec < other.modified.tv_sec
                        || (changed.tv_sec == other.modified.tv_sec
                            && changed.tv_nsec <= other.modified.tv_nsec));
        return (!keepsInodes || other.inode == 0 || inode == other.inode) && type == other.type
                && size == other.size && modified.tv_sec == other.modified.tv_sec
                && modified.tv_nsec == other.modified.tv_nsec;
    }
};

// Not an errno value (those stay below 4096): the answer where a batch is
// handed an entry that is not a regular file (a folder, a symbolic link, a
// FIFO, a device), which it leaves alone.
constexpr int notARegularFile = 4096;
// Nor this: the answer where a step that could leave something behind if
// the batch were cut short cannot be noted in the batch's journal first. The
// file is then left as it is.
constexpr int noJournal = 4097;

// Called between the blocks of a copy with the bytes written so far;
// returning false abandons the copy.
using CopyProgress = std::function<bool(qint64 done)>;

// Every effect a batch has on the file system goes through this layer. All
// names are bare names relative to a folder handle opened once per batch, so
// that nothing reaches outside the folder and the folder cannot be swapped
// under a running batch. Tests replace it to inject faults.
//
// Functions return 0 (or a handle) on success and an errno value (negated
// where a handle is returned) on failure.
class FileOperations
{
public:
    virtual ~FileOperations() = default;

    virtual int openFolder(const QByteArray &path) = 0;
    virtual void closeFolder(int folder) = 0;
    // The folder's advisory batch lock, without waiting: EWOULDBLOCK while
    // another batch holds it. Dropped with the folder handle.
    virtual int tryLockFolder(int folder) = 0;
    // Which folder this is, whatever path it was opened by, and whether
    // other machines may reach it.
    virtual FolderPlace placeOf(int folder) = 0;

    // Renames, failing with EEXIST when the new name is taken.
    virtual int renameNoReplace(int folder, const QByteArray &from, const QByteArray &to) = 0;
    // A rename that replaces the target.
    virtual int renameReplacing(int folder, const QByteArray &from, const QByteArray &to) = 0;
    virtual int link(int folder, const QByteArray &from, const QByteArray &to) = 0;
    virtual int unlink(int folder, const QByteArray &name) = 0;
    virtual int identify(int folder, const QByteArray &name, FileIdentity &identity) = 0;
    // Moves a file into its medium's trash by a rename, so that nothing on
    // the medium is freed.
    virtual int moveToTrash(int folder, const QByteArray &name) = 0;
    // Whether the medium may write a file's new name before the file: the
    // FAT driver writes a renamed file's first cluster and size into its new
    // entry only when it writes the file back, up to half a minute later,
    // so that a power cut in between leaves the name on an empty file and
    // the content under no name at all.
    virtual bool writesNamesFirst(int folder) = 0;
    // Whether the medium keeps a file's inode number through renames and
    // mounts, so that it tells one file from another.
    virtual bool keepsInodes(int folder) = 0;
    // What names the medium takes, learned without writing to it.
    virtual NameLimits nameLimits(int folder) = 0;
    // Creates an empty file under a free name, failing with EEXIST when the
    // name is taken.
    virtual int claim(int folder, const QByteArray &name) = 0;
    // Hands over every name in the folder, hidden ones included, with its
    // type (a dirent d_type: DT_UNKNOWN where the medium does not tell it)
    // and inode number (0 where it gives none). Each name is valid only
    // during the call: a folder of 100,000 files is read without keeping
    // what is not needed.
    using NameVisitor = std::function<void(QByteArrayView name, unsigned char type, ino_t inode)>;
    virtual int readNames(int folder, const NameVisitor &each) = 0;

    // Copies are written through open files.
    // A regular file opened for reading; source receives its status. Any
    // other entry, a symbolic link included, is not opened: notARegularFile.
    virtual int openSource(int folder, const QByteArray &name, struct stat &source) = 0;
    // A new file without a name in the folder, or -EOPNOTSUPP where the
    // medium has none. New files get the given permission bits, as far as
    // the medium keeps them.
    virtual int createUnnamed(int folder, mode_t permissions) = 0;
    // A new file under a free name (EEXIST when taken).
    virtual int createNamed(int folder, const QByteArray &name, mode_t permissions) = 0;
    virtual int copyContent(int in, int out, const CopyProgress &progress) = 0;
    // The times of source; the medium may not keep them.
    virtual int copyTimes(int out, const struct stat &source) = 0;
    // Waits until the medium holds the file's data and size, so that a
    // power cut or a pulled stick after the file gets its name cannot leave
    // that name on a file whose data never arrived.
    virtual int flushFile(int file) = 0;
    // Starts the file's data on its way to the medium and returns at once,
    // so that a group of files is written together and each flushFile then
    // waits for little. Only a hint: flushFile still decides.
    virtual void startFlush(int file) { Q_UNUSED(file); }
    // Gives an unnamed file its name, failing with EEXIST when it is taken.
    virtual int linkUnnamed(int file, int folder, const QByteArray &name) = 0;
    // Closes a file; a medium that writes late reports its errors here.
    virtual int closeFile(int file) = 0;

    // Journals are small files outside the folders, in a local folder of
    // the program's own, where a batch notes what it has in hand. Each is
    // held locked by its batch while it runs, so that a journal that can be
    // locked belongs to a batch that no longer runs.
    //
    // A new journal, locked; name receives its name.
    virtual int createJournal(QByteArray &name) = 0;
    // Replaces the journal's content.
    virtual int writeJournal(int journal, const QByteArray &content) = 0;
    virtual QList<QByteArray> journalNames() = 0;
    // Opens and locks a journal whose batch no longer runs (EWOULDBLOCK
    // while it runs) and reads its content. A journal that is not the
    // user's own is not opened (EPERM).
    virtual int openJournal(const QByteArray &name, QByteArray &content) = 0;
    virtual int removeJournal(const QByteArray &name) = 0;
    // Keeps a journal that cannot be trusted out of the way, for a person
    // to look at, and says why in the log.
    virtual int setJournalAside(const QByteArray &name, const QByteArray &why) = 0;

    // The history that undo reads: one file per batch, in a local folder
    // of the program's own next to the journals, only ever added to, one
    // record per write, so that a batch killed at any moment leaves every
    // record it wrote whole but perhaps the last.
    //
    // A new history file, open for adding; name receives its name.
    virtual int createHistory(QByteArray &name) = 0;
    // One that exists, open for adding (EPERM where it is not the user's own).
    virtual int openHistory(const QByteArray &name) = 0;
    virtual int appendHistory(int file, const QByteArray &record) = 0;
    virtual QList<QByteArray> historyNames() = 0;
    // The first limit bytes of one.
    virtual int readHistory(const QByteArray &name, QByteArray &content, qsizetype limit,
                            struct timespec &written)
            = 0;
    virtual int removeHistory(const QByteArray &name) = 0;

    // Tells this run of the machine from every other (8 hex digits, empty
    // where unknown): a batch of another boot no longer runs here.
    virtual QByteArray bootTag() = 0;
};
