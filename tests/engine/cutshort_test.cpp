/*
 * Runs a batch in a forked child, kills it before one of its calls, then puts the folder right in
 * the parent and checks what is there. A first run without a kill counts the calls, and that count
 * sets the points at which later runs are killed. The child's hook imitates media that lack
 * certain calls, so each kind of batch is cut short on each way of renaming or copying. Every run
 * has its own folder and journal folder, and the recovery reads the journals the dead child left.
 */
#include "batch.h"
#include "folderfixture.h"
#include "hookedoperations.h"
#include "leftovers.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Snapshot = std::map<QByteArray, QByteArray>;
using C = HookedOperations;

// How a medium answers, told by the hook on a real folder.
struct Medium
{
    // Becomes part of the test's name, so it holds letters, digits and underscores only.
    const char *what;
    bool noReplaceRenames;
    bool hardLinks;
    bool unnamedFiles;
    bool ignoresCase; // the case probe finds the other spelling
};

struct Batch
{
    const char *what;
    // Gives both the files to create and the names asked for, which the map keeps in sorted order.
    Snapshot before;
    const char *search;
    const char *replacement;
    BatchAction action;
};

// A batch in a process of its own, killed before its call number killAt
// (never, when negative). Returns the calls it made.
QList<C::Call> runInChild(const QByteArray &folder, const QByteArray &journals,
                          const Medium &medium, const Batch &batch, int killAt)
{
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return {};
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeFds[0]);
        HookedOperations operations(journals);
        operations.hook = [&](C::Call call, const QByteArray &name, const QByteArray &) {
            // The present call is already in the list, so size() - 1 is its index, and a killAt of
            // -1 matches none. SIGKILL cannot be caught: no destructor and no undoing runs in the
            // child, as when a process is killed from outside.
            if (operations.calls.size() - 1 == killAt)
                ::raise(SIGKILL);
            switch (call) {
            case C::RenameNoReplace:
                return medium.noReplaceRenames ? 0 : EINVAL;
            case C::Link:
                return medium.hardLinks ? 0 : EPERM;
            case C::CreateUnnamed:
                return medium.unnamedFiles ? 0 : EOPNOTSUPP;
            case C::Identify:
                // Answers for the names of the case probe alone, so that other files are still
                // identified truly.
                return medium.ignoresCase && name.startsWith(".VELNIX-CASE-") ? C::Pretend : 0;
            default:
                return 0;
            }
        };
        BatchRequest request;
        request.folder = QFile::decodeName(folder);
        for (const auto &file : batch.before)
            request.names.append(file.first);
        request.searchText = QString::fromUtf8(batch.search);
        request.replacementText = QString::fromUtf8(batch.replacement);
        request.action = batch.action;
        runBatch(request, operations);
        // The calls are sent in one piece after the batch is over, so a child that was killed
        // sends none and the caller gets an empty list. Raw values will do, as both ends are the
        // same program.
        const auto size = sizeof(C::Call) * size_t(operations.calls.size());
        // The child then leaves by _exit, so that exit handlers and buffered output inherited from
        // the test program do not run or appear twice.
        const ssize_t written = ::write(pipeFds[1], operations.calls.constData(), size);
        ::_exit(written == ssize_t(size) ? 0 : 1);
    }
    ::close(pipeFds[1]);
    QList<C::Call> calls;
    C::Call call;
    // Ends at end of file, which comes because the parent has closed its own writing end too.
    // Reading before waiting keeps a child with more calls than the pipe holds from blocking for
    // good.
    while (::read(pipeFds[0], &call, sizeof call) == sizeof call)
        calls.append(call);
    ::close(pipeFds[0]);
    // Waits until the child is gone, so that the caller does not work on the folder alongside it.
    int status = 0;
    ::waitpid(child, &status, 0);
    return calls;
}

// Replaces every occurrence, with case: "a1" becomes "b1", while "b2" has no "a" and stays.
QByteArray renamed(const QByteArray &name, const Batch &batch)
{
    return QString::fromUtf8(name)
            .replace(QString::fromUtf8(batch.search), QString::fromUtf8(batch.replacement))
            .toUtf8();
}

// Every file is under its old name or its new one (both only where a hard
// link made both), every copy is whole or absent, nothing else is there.
void expectNothingLostOrLeft(const Snapshot &after, const Batch &batch, int killAt)
{
    for (const auto &[name, content] : batch.before) {
        const QByteArray newName = renamed(name, batch);
        // Content is compared as well as the name. For "a2" with "two" the new name "b2" is taken
        // by an empty file, which must not count as "a2" having moved.
        const bool old = after.count(name) && after.at(name) == content;
        const bool moved = after.count(newName) && after.at(newName) == content;
        if (batch.action == BatchAction::Rename)
            EXPECT_TRUE(old || moved) << name.constData() << " killed at " << killAt;
        else
            EXPECT_TRUE(old) << name.constData() << " killed at " << killAt;
    }
    // The other direction: whatever is in the folder must be explained by the batch. A hidden name
    // fails here, and so does "b1" holding just a part of "one".
    for (const auto &[name, content] : after) {
        const bool original = batch.before.count(name) && batch.before.at(name) == content;
        bool result = false;
        for (const auto &[oldName, oldContent] : batch.before)
            result = result || (renamed(oldName, batch) == name && oldContent == content);
        EXPECT_TRUE(original || result)
                << "left behind: " << name.constData() << " killed at " << killAt;
    }
}

class CutShort : public testing::TestWithParam<std::tuple<Medium, Batch>>
{
};

// Killed before each of its calls in turn, and the folder opened again.
TEST_P(CutShort, EveryFileStaysVisibleAndNothingIsLeftBehind)
{
    const auto &[medium, batch] = GetParam();
    QList<C::Call> calls;
    {
        // A run to the end, in folders that are gone before the killed runs begin.
        FolderFixture folder;
        FolderFixture journals;
        for (const auto &[name, content] : batch.before)
            folder.write(name, content);
        calls = runInChild(folder.path(), journals.path(), medium, batch, -1);
        ASSERT_FALSE(calls.isEmpty());
    }
    // The last round has killAt equal to the number of calls, so the batch is not killed: with 12
    // calls, rounds 0 to 11 are cut short and round 12 checks a complete run.
    for (int killAt = 0; killAt <= calls.size(); ++killAt) {
        FolderFixture folder;
        FolderFixture journals;
        for (const auto &[name, content] : batch.before)
            folder.write(name, content);
        runInChild(folder.path(), journals.path(), medium, batch, killAt);

        // Without a hook: the recovery works on the real folder and does not meet the limits the
        // child's medium had.
        PosixFileOperations operations(journals.path());
        putLeftoversRightIn(operations, folder.path());
        expectNothingLostOrLeft(folder.snapshot(), batch, killAt);
        EXPECT_TRUE(journals.names().isEmpty()) << "killed at " << killAt;
    }
}

// From row to row the medium offers less: the first has every call, the second is left with hard
// links, the third with neither, and the fourth ignores case as well.
const Medium media[] = {
    { "disk", true, true, true, false },
    { "share_with_links", false, true, false, false },
    { "card_without_links", false, false, false, false },
    { "card_ignoring_case", false, false, false, true },
};

// "b2" is taken, by an empty file, so that a claim it refuses is seen not
// to be taken for the batch's own.
const Batch batches[] = {
    { "rename",
      { { "a1", "one" }, { "a2", "two" }, { "b2", "" }, { "a3", "" } },
      "a",
      "b",
      BatchAction::Rename },
    { "case_only",
      { { "img_1.jpg", "one" }, { "img_2.jpg", "" } },
      "img",
      "IMG",
      BatchAction::Rename },
    { "copy", { { "a1", "one" }, { "a2", "two" }, { "b2", "" } }, "a", "b", BatchAction::Copy },
};

// Four media and three batches make twelve tests, named like "disk_rename".
INSTANTIATE_TEST_SUITE_P(Batches, CutShort,
                         testing::Combine(testing::ValuesIn(media), testing::ValuesIn(batches)),
                         [](const auto &info) {
                             return std::string(std::get<0>(info.param).what) + "_"
                                     + std::get<1>(info.param).what;
                         });

} // namespace
