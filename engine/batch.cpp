#include "batch.h"

#include "batchjournal.h"
#include "batchprogress.h"
#include "batchrecord.h"
#include "fileoperations.h"
#include "leftovers.h"
#include "pathtext.h"
#include "safecopy.h"
#include "saferename.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace {

class OpenFolder
{
public:
    OpenFolder(FileOperations &operations, const QByteArray &path)
        : m_operations(operations), m_handle(operations.openFolder(path))
    {
    }
    ~OpenFolder()
    {
        if (isOpen())
            m_operations.closeFolder(m_handle);
    }
    OpenFolder(const OpenFolder &) = delete;
    OpenFolder &operator=(const OpenFolder &) = delete;

    bool isOpen() const { return m_handle >= 0; }
    int handle() const { return m_handle; }
    int error() const { return -m_handle; }

private:
    FileOperations &m_operations;
    int m_handle;
};

enum class Turn { Now, AfterWaiting, Stopped };

// Two batches on one folder take turns, so that where the medium offers no
// atomic way to keep a name free, they cannot take one name at once.
Turn takeTurn(FileOperations &operations, int folder, const BatchProgress *progress)
{
    using namespace std::chrono_literals;
    Turn turn = Turn::Now;
    while (operations.tryLockFolder(folder) == EWOULDBLOCK) {
        if (progress && progress->stopRequested())
            return Turn::Stopped;
        turn = Turn::AfterWaiting;
        std::this_thread::sleep_for(20ms);
    }
    // else: locked, or a handle that cannot carry locks; go on either way.
    return turn;
}

FileResult outcome(int error, const QByteArray &newName)
{
    if (error == 0)
        return { FileFate::Done, newName };
    if (error == EEXIST)
        return { FileFate::NameTaken, newName };
    if (error == notARegularFile)
        return { FileFate::NotAFile, {} };
    if (error == noJournal)
        return { FileFate::Failed, {}, noJournal }; // nothing was done: kept as it was
    return { FileFate::Failed, {}, error }; // it stays under its old name
}

// Undo and redo touch a file only while it is still what the batch before
// left: nothing where it is, changed or replaced since. A file found under
// its new name already was moved there by an undo or redo killed before it
// could say so (Done, found where it is).
std::optional<FileResult> leftAsChanged(FileOperations &operations, int folder,
                                        const QByteArray &name, const QByteArray &newName,
                                        const FileIdentity &expected, bool keepsInodes,
                                        bool unconfirmed, FileIdentity &found)
{
    const int error = operations.identify(folder, name, found);
    // Known by its inode number, the file's move there changed its change
    // time; nothing is moved here, so the inode tells enough.
    const auto movedThere = [&] {
        return found.isSameFileOn(expected, keepsInodes)
                || (expected.size == FileIdentity::unknownSize && keepsInodes
                    && found.inode == expected.inode && found.type == expected.type);
    };
    if (error == ENOENT && !newName.isEmpty() && operations.identify(folder, newName, found) == 0
        && movedThere())
        return FileResult { FileFate::Done, newName };
    // A step its batch was killed before confirming may never have been
    // taken: nothing to do.
    if (error == ENOENT)
        return FileResult { unconfirmed ? FileFate::Unchanged : FileFate::Missing, {} };
    if (error != 0)
        return FileResult { FileFate::Failed, {}, error };
    if (!found.isSameFileOn(expected, keepsInodes))
        return FileResult { FileFate::Changed, {} };
    return std::nullopt;
}

// A failure that was the medium refusing the new name is told as such: the
// file kept its name, as for a name refused before it was tried.
void tellRefusal(FileOperations &operations, int folder, const QByteArray &name,
                 const QByteArray &newName, FileResult &file)
{
    const std::optional<NameProblem> problem = refusalOf(file.error, newName);
    if (!problem)
        return;
    FileIdentity stillThere;
    if (file.error == ENOENT && operations.identify(folder, name, stillThere) != 0)
        return; // the file itself went
    file = { FileFate::NameRefused, newName, 0, {}, *problem };
}

// Where a new name was taken by a file spelled otherwise (on a medium that
// ignores case), the account names that file: one more read of the folder,
// only when some name was taken.
void findHolders(FileOperations &operations, int folder, QList<FileResult> &files)
{
    const auto unknownHolder = [](const FileResult &file) {
        return file.fate == FileFate::NameTaken && file.takenBy.isEmpty();
    };
    if (std::none_of(files.cbegin(), files.cend(), unknownHolder))
        return;
    const std::optional<FolderFacts> facts = readFolderFacts(operations, folder);
    if (!facts)
        return;
    for (FileResult &file : files)
        if (unknownHolder(file))
            file.takenBy = facts->holderOf(file.newName);
}

// Copies written and on their way to the medium, not named yet: bounded so
// that a long batch still names its copies steadily, and a stop waits for
// little more than the copies in hand.
struct CopyGroup
{
    struct Member
    {
        qsizetype position;
        std::unique_ptr<CopyInHand> copy; // none where it could not start
        int error;
    };
    std::vector<Member> members;
    qint64 bytes = 0;
    QElapsedTimer started;

    void add(qsizetype position, std::unique_ptr<CopyInHand> copy, int error)
    {
        if (members.empty())
            started.start();
        if (copy)
            bytes += copy->size();
        members.push_back({ position, std::move(copy), error });
    }
    bool isFull() const
    {
        return members.size() >= 32 || bytes >= 64 * 1024 * 1024 || started.hasExpired(250);
    }
    void clear()
    {
        members.clear();
        bytes = 0;
    }
};

} // namespace

BatchResult runBatch(const BatchRequest &request, FileOperations &operations,
                     BatchProgress *progress)
{
    return runBatch(request, planBatch(request), operations, progress);
}

BatchResult runBatch(const BatchRequest &request, const BatchPlan &plan, FileOperations &operations,
                     BatchProgress *progress, BatchRecord *record)
{
    BatchResult result;
    result.files.resize(request.names.size());

    const QByteArray folderPath = pathBytes(request.folder);
    const OpenFolder folder(operations, folderPath);
    if (!folder.isOpen()) {
        result.folderError = folder.error();
        return result;
    }
    const Turn turn = takeTurn(operations, folder.handle(), progress);
    if (turn == Turn::Stopped) {
        result.stopped = true;
        return result;
    }

    BatchJournal journal(operations, folder.handle());
    SafeRenamer renamer(operations, folder.handle(), &journal);
    // What the listing told holds when the batch starts at once; after
    // waiting for another batch, the folder is read anew.
    if (request.linksAsListed && turn == Turn::Now)
        renamer.takeEntriesAsListed(*request.linksAsListed);
    const bool keepsInodes
            = (request.expected || record) && operations.keepsInodes(folder.handle());
    // With the batch's own read of the folder, which it makes anyway on
    // most media; the history of renames on a medium that keeps inode
    // numbers takes them from that read.
    if (record && record->takesInodeNumbers() && request.action == BatchAction::Rename
        && keepsInodes)
        renamer.keepInodeNumbers(request.names.size());
    LeftoversRequest leftovers;
    leftovers.hiddenNames = &renamer.hiddenNamesInFolder();
    if (putLeftoversRight(operations, folder.handle(), leftovers).putRight > 0)
        renamer.forgetFolderRead();
    result.limits = operations.nameLimits(folder.handle());
    BatchPlan planned = plan;
    keepWithin(planned, result.limits);
    if (record)
        record->begin(operations, folder.handle(), request, planned, renamer.takeInodesRead());
    // A rename keeps a file's inode, size and time on such media: what the
    // file was before it (as its record or the undo's check found it) is
    // what it is after.
    const bool identifyAfter = request.action != BatchAction::Rename || !keepsInodes;

    // What the account and the history say of a file once it is over.
    // found: what the file was before, as the undo's check found it.
    const auto settle = [&](qsizetype at, const FileIdentity &found) {
        FileResult &file = result.files[at];
        if (file.fate == FileFate::Failed && file.newName.isEmpty())
            tellRefusal(operations, folder.handle(), request.names[at], planned[at].newName, file);
        if (record && file.fate == FileFate::Done) {
            FileIdentity made = identifyAfter ? FileIdentity {} : found;
            if (identifyAfter && !file.newName.isEmpty()
                && operations.identify(folder.handle(), file.newName, made) != 0)
                made = {};
            record->fileDone(at, made);
        } else if (record) {
            record->fileLeft(at);
        }
    };
    // The copies of a new batch are written in groups, each named once the
    // medium holds the group's data; the files are settled in their order.
    CopyGroup group;
    const auto nameGroup = [&] {
        for (CopyGroup::Member &member : group.members) {
            FileResult &file = result.files[member.position];
            const int error = member.error ? member.error : member.copy->finish();
            member.copy.reset();
            file = outcome(error, file.newName);
            settle(member.position, {}); // a copy is identified once named
        }
        group.clear();
    };
    const bool copiesInGroups = request.action == BatchAction::Copy && !request.expected;

    qsizetype i = 0;
    for (; i < request.names.size(); ++i) {
        if (progress) {
            if (progress->stopRequested()) {
                result.stopped = true;
                break;
            }
            progress->fileStarted(i);
        }
        const QByteArray &name = request.names[i];
        FileResult &file = result.files[i];
        file = planned[i];
        if (file.fate != FileFate::NotReached)
            continue;
        FileIdentity found;
        if (request.expected) {
            const bool unconfirmed = request.unconfirmed && request.unconfirmed->value(i);
            if (const std::optional<FileResult> left
                = leftAsChanged(operations, folder.handle(), name, file.newName,
                                request.expected->value(i), keepsInodes, unconfirmed, found)) {
                file = *left;
                if (record && file.fate == FileFate::Done)
                    record->fileDone(i, found);
                continue;
            }
        }
        if (record)
            record->fileStarting(i);

        if (copiesInGroups) {
            auto copy = std::make_unique<CopyInHand>(renamer);
            const int error = copy->start(name, file.newName, progress);
            if (error == ECANCELED) {
                file = {}; // abandoned, and nothing of it left: not reached
                result.stopped = true;
                break;
            }
            group.add(i, error ? nullptr : std::move(copy), error);
            if (group.isFull())
                nameGroup();
            continue;
        }
        if (request.action == BatchAction::Trash) {
            const int error = operations.moveToTrash(folder.handle(), name);
            file = error == 0 ? FileResult { FileFate::Done, {} } : outcome(error, {});
        } else if (request.action == BatchAction::Rename) {
            QByteArray keptAs;
            const int error = renamer.rename(name, file.newName, &keptAs);
            file = keptAs.isEmpty() ? outcome(error, file.newName)
                                    : FileResult { FileFate::Failed, keptAs, error };
        } else {
            file = outcome(copyWithoutReplacing(renamer, name, file.newName, progress),
                           file.newName);
            if (file.error == ECANCELED) {
                file = {}; // abandoned, and nothing of it left: not reached
                result.stopped = true;
                break;
            }
        }
        settle(i, found);
    }
    // Stopped too: the copies in hand are whole, and get their names.
    nameGroup();
    // Stopped: the files not reached that the plan already left keep its
    // reason, which the account tells.
    for (; i < request.names.size(); ++i)
        if (planned[i].fate != FileFate::NotReached)
            result.files[i] = planned[i];
    if (record)
        record->end();
    findHolders(operations, folder.handle(), result.files);
    return result; // stopped: the files not reached keep their names
}
