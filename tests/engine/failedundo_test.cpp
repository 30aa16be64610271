/*
 * Checks what a batch leaves when it cannot finish a step and cannot undo it either. The first
 * suite makes the calls of a step fail, looks for the content and the kept journal, then ends the
 * fault and has putLeftoversRightIn complete the work through the same operations. The second
 * spoils the journal folder and expects files that need a journal to be refused untouched. The
 * last tests cover the journal folder's owner, permissions and links, and a folder that another
 * handle holds locked.
 */
#include "batch.h"
#include "batchjournal.h"
#include "folderfixture.h"
#include "hookedoperations.h"
#include "leftovers.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using Snapshot = std::map<QByteArray, QByteArray>;
using C = HookedOperations;

// A step that fails midway, and then so does every call that would undo it:
// the medium turned read-only, or the share's connection dropped.
struct FailedUndo
{
    const char *what;
    bool hardLinks; // else claims, as on exFAT through FUSE
    bool ignoresCase;
    // Holds exactly one file, as the test takes the first entry for the file of the batch.
    Snapshot before;
    const char *search;
    const char *replacement;
    BatchAction action;
    // Which calls fail while the medium is faulty.
    std::function<bool(C::Call, const QByteArray &name, const QByteArray &other)> fails;
    // Differs from before only where the step is completed forwards.
    Snapshot after; // once the medium is sound again and the folder opened
};

bool isHidden(const QByteArray &name)
{
    return name.startsWith('.');
}

// Three of the steps end under the old name once they are put right. In "link" the file already
// has its new name and just the removal of the old one failed, so the next opening finishes the
// rename and leaves "g0002.dat".
const FailedUndo steps[] = {
    { "claim",
      false,
      false,
      { { "f0002.dat", "data" } },
      "f",
      "g",
      BatchAction::Rename,
      [](C::Call call, const QByteArray &, const QByteArray &) {
          // Fails both the rename that would complete the step and the removal that would take it
          // back, so neither way out is left.
          return call == C::RenameReplacing || call == C::Unlink;
      },
      { { "f0002.dat", "data" } } },
    { "temporary",
      false,
      true,
      { { "img_0001.jpg", "photo" } },
      "img",
      "IMG",
      BatchAction::Rename,
      // Into the temporary name, and nothing after.
      [](C::Call call, const QByteArray &name, const QByteArray &) {
          // Looks at the first name alone: a rename out of a hidden name fails, while the earlier
          // one from the visible name goes through. The photo is then stuck under its temporary
          // name.
          return (call == C::RenameReplacing && isHidden(name)) || call == C::Unlink;
      },
      { { "img_0001.jpg", "photo" } } },
    { "copy",
      false,
      false,
      { { "a01.bin", "whole copy" } },
      "a",
      "b",
      BatchAction::Copy,
      [](C::Call call, const QByteArray &, const QByteArray &) {
          // The copy gets its data but neither its name nor its removal. Afterwards it is the
          // source that remains, and the unnamed copy is given up.
          return call == C::RenameReplacing || call == C::Unlink;
      },
      { { "a01.bin", "whole copy" } } },
    { "link",
      true,
      false,
      { { "f0002.dat", "data" } },
      "f",
      "g",
      BatchAction::Rename,
      [](C::Call call, const QByteArray &, const QByteArray &) { return call == C::Unlink; },
      { { "g0002.dat", "data" } } },
};

class FailedUndoTest : public testing::TestWithParam<std::tuple<FailedUndo, int>>
{
};

TEST_P(FailedUndoTest, LeavesItsStepInTheJournalAndTheNextOpeningFinishesIt)
{
    const auto &[step, error] = GetParam();
    FolderFixture folder;
    FolderFixture journals;
    for (const auto &[name, content] : step.before)
        folder.write(name, content);

    HookedOperations operations(journals.path());
    // The hook holds this by reference, so clearing it later heals the medium without a new hook
    // or new operations.
    bool faulty = true;
    operations.hook = [&](C::Call call, const QByteArray &name, const QByteArray &other) {
        // Comes before the fixed answers below, so that during the fault the step's error wins
        // over what the medium would say.
        if (faulty && step.fails(call, name, other))
            return error;
        switch (call) {
        case C::RenameNoReplace:
            // Refused in every case, which makes the batch fall back to a hard link or, where that
            // is refused too, to a claim.
            return EINVAL;
        case C::Link:
            return step.hardLinks ? 0 : EPERM;
        case C::CreateUnnamed:
            return EOPNOTSUPP;
        case C::Identify:
            return step.ignoresCase && name.startsWith(".VELNIX-CASE-") ? C::Pretend : 0;
        default:
            return 0;
        }
    };
    BatchRequest request;
    request.folder = QFile::decodeName(folder.path());
    for (const auto &file : step.before)
        request.names.append(file.first);
    request.searchText = QString::fromUtf8(step.search);
    request.replacementText = QString::fromUtf8(step.replacement);
    request.action = step.action;
    const BatchResult result = runBatch(request, operations);

    // Nothing is lost, and the account does not call a hidden file visible.
    ASSERT_EQ(result.files.size(), 1);
    const FileResult &file = result.files[0];
    EXPECT_EQ(file.fate, FileFate::Failed);
    const Snapshot faulty_ = folder.snapshot();
    const QByteArray content = step.before.begin()->second;
    bool found = false;
    // Hidden names count here: it matters first that the content exists at all.
    for (const auto &[name, held] : faulty_)
        found = found || held == content;
    EXPECT_TRUE(found) << "the content is somewhere in the folder";
    const QByteArray original = step.before.begin()->first;
    // Where the original name no longer holds the content, the result must tell the name that
    // does, even a hidden one. at() throws for a name that is not there, which fails the test.
    if (!faulty_.count(original) || faulty_.at(original) != content) {
        ASSERT_FALSE(file.newName.isEmpty()) << "the account says where the file is";
        EXPECT_EQ(faulty_.at(file.newName), content);
    }
    EXPECT_FALSE(journals.names().isEmpty()) << "the unfinished step is kept";

    faulty = false; // the medium is sound again
    // Uses the journal folder of the failed batch, where the noted step tells what to finish.
    putLeftoversRightIn(operations, folder.path());
    EXPECT_EQ(folder.snapshot(), step.after);
    EXPECT_TRUE(journals.names().isEmpty());
}

// Four steps and three errors make twelve tests, so that no step depends on one particular errno
// value.
INSTANTIATE_TEST_SUITE_P(Steps, FailedUndoTest,
                         testing::Combine(testing::ValuesIn(steps),
                                          testing::Values(EIO, EROFS, ENOTCONN)),
                         [](const auto &info) {
                             const int error = std::get<1>(info.param);
                             return std::string(std::get<0>(info.param).what) + '_'
                                     + (error == EIO             ? "EIO"
                                                : error == EROFS ? "EROFS"
                                                                 : "ENOTCONN");
                         });

// Where the journal folder cannot be used, nothing that needs it is done.
struct JournalFolder
{
    const char *what;
    // Gets the state folder and changes what is on the disk before the operations are made.
    std::function<void(const QByteArray &state)> spoil;
    // Takes effect only together with a non-zero error, so the entries that spoil the path leave
    // both at their defaults.
    C::Call failing = C::OpenFolder; // with an error of the journal's disk
    int error = 0;
};

class UnusableJournalFolder : public testing::TestWithParam<JournalFolder>
{
};

TEST_P(UnusableJournalFolder, LeavesFilesThatNeedItAsTheyAre)
{
    FolderFixture folder;
    FolderFixture state;
    // Two levels below the state folder, so that an entry can put a link or a plain file where the
    // last one should be.
    const QByteArray journals = state.path() + "/velnix/batches";
    GetParam().spoil(state.path());
    folder.write("img_0001.jpg", "photo");
    folder.write("f0002.dat", "data");
    HookedOperations operations(journals);
    operations.hook = [&](C::Call call, const QByteArray &name, const QByteArray &) {
        // With neither this nor hard links, "f0002.dat" cannot be renamed without a claim. As the
        // medium also seems to ignore case, "img" to "IMG" needs a temporary name, so both renames
        // depend on the journal.
        if (call == C::RenameNoReplace)
            return EINVAL;
        if (call == C::Link)
            return EPERM;
        if (call == GetParam().failing && GetParam().error)
            return GetParam().error;
        return call == C::Identify && name.startsWith(".VELNIX-CASE-") ? C::Pretend : 0;
    };
    // Each round changes one of the two files and leaves the other Unchanged, as neither name
    // contains the other's search text.
    for (const auto &[search, replacement] :
         { std::pair { "img", "IMG" }, std::pair { "f", "g" } }) {
        BatchRequest request;
        request.folder = QFile::decodeName(folder.path());
        request.names = { "f0002.dat", "img_0001.jpg" };
        request.searchText = QString::fromUtf8(search);
        request.replacementText = QString::fromUtf8(replacement);
        const BatchResult result = runBatch(request, operations);
        for (const FileResult &file : result.files) {
            if (file.fate != FileFate::Unchanged) {
                EXPECT_EQ(file.error, noJournal) << search;
            }
        }
    }
    // Compared after both rounds, so a trace left by either of them shows.
    EXPECT_EQ(folder.snapshot(),
              (Snapshot { { "f0002.dat", "data" }, { "img_0001.jpg", "photo" } }))
            << "nothing hidden, nothing claimed";
}

// The first two entries put something else at the journal folder's path. The other two leave the
// path alone and fail a call, once at creating the journal and once at writing it.
INSTANTIATE_TEST_SUITE_P(
        Spoilt, UnusableJournalFolder,
        testing::Values(
                // Planted by someone who wants the next window to act on it.
                JournalFolder { "a_link",
                                [](const QByteArray &state) {
                                    // The link's target is a real folder, so following the link
                                    // would work; the refusal is due to the link itself.
                                    QDir().mkpath(QFile::decodeName(state + "/elsewhere"));
                                    QDir().mkpath(QFile::decodeName(state + "/velnix"));
                                    ::symlink((state + "/elsewhere").constData(),
                                              (state + "/velnix/batches").constData());
                                } },
                JournalFolder { "not_a_folder",
                                [](const QByteArray &state) {
                                    QDir().mkpath(QFile::decodeName(state + "/velnix"));
                                    FolderFixture::writeTo(state + "/velnix", "batches", "x");
                                } },
                JournalFolder { "read_only", [](const QByteArray &) {}, C::CreateJournal, EROFS },
                JournalFolder { "full", [](const QByteArray &) {}, C::WriteJournal, ENOSPC }),
        [](const auto &info) { return std::string(info.param.what); });

TEST(JournalFolder, IsMadeTheUsersOwnAndJournalsPlantedThroughALinkAreNotRead)
{
    FolderFixture state;
    FolderFixture planted;
    // Named as a journal would be, so that it is the link and not an unfit name that keeps it from
    // being read.
    FolderFixture::writeTo(planted.path(), "1-0-1.journal", "anything");
    QDir().mkpath(QFile::decodeName(state.path() + "/velnix"));
    ASSERT_EQ(::symlink(planted.path().constData(), (state.path() + "/velnix/batches").constData()),
              0);
    PosixFileOperations operations(state.path() + "/velnix/batches");
    EXPECT_TRUE(operations.journalNames().isEmpty());
    QByteArray content;
    EXPECT_LT(operations.openJournal("1-0-1.journal", content), 0);

    // Nothing exists below this folder yet, so createJournal has to make both levels of the path.
    FolderFixture fresh;
    PosixFileOperations made(fresh.path() + "/velnix/batches");
    QByteArray name;
    const int journal = made.createJournal(name);
    ASSERT_GE(journal, 0);
    made.closeFile(journal);
    struct stat folder;
    ASSERT_EQ(::stat((fresh.path() + "/velnix/batches").constData(), &folder), 0);
    // No access for group or others, so that other users can neither read the journals nor add
    // their own.
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
    EXPECT_EQ(folder.st_uid, ::geteuid());
}

// A batch that holds the folder puts it right itself before it starts;
// the window leaves it alone meanwhile, journals and all.
TEST(Leftovers, AFolderABatchHoldsIsLeftAlone)
{
    FolderFixture folder;
    FolderFixture journals;
    folder.write(".a.velnix-7-0.part", "being written");
    PosixFileOperations operations(journals.path());
    const int held = operations.openFolder(folder.path());
    // The lock is held through this handle and lasts until it is closed further down.
    ASSERT_EQ(operations.tryLockFolder(held), 0);
    {
        BatchJournal dead(operations, held);
        // Notes a part file of "a" in the journal. The step is not finished before the block ends,
        // so its journal stays behind for the next opening.
        BatchJournal::Step step
                = dead.begin({ LeftoverKind::Part, {}, "a", ".a.velnix-7-0.part", {} });
        ASSERT_TRUE(step.isNoted());
    } // left unfinished, as by a batch that died
    ASSERT_EQ(journals.names().size(), 1);

    const LeftoversReport report = putLeftoversRightIn(operations, folder.path());
    // While the folder is held, neither the part file nor the journal may go, as both could belong
    // to a batch still at work.
    EXPECT_TRUE(report.folderBusy);
    EXPECT_EQ(folder.snapshot(), (Snapshot { { ".a.velnix-7-0.part", "being written" } }));
    EXPECT_EQ(journals.names().size(), 1);

    operations.closeFolder(held); // the batch is over
    // The same call now gets the folder: it puts one leftover right, which removes the part file
    // and then has no more use for the journal.
    EXPECT_EQ(putLeftoversRightIn(operations, folder.path()).putRight, 1);
    EXPECT_TRUE(folder.snapshot().empty());
    EXPECT_TRUE(journals.names().isEmpty());
}

} // namespace
