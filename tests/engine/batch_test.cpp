/*
 * Runs batches on real files and checks both what is reported for each file and what the folder
 * holds afterwards. A request goes to runBatch with the operations to use; HookedOperations lets a
 * test answer a chosen call with an error number, where 0 lets the call go ahead, and records the
 * calls made. Stops are driven through a BatchProgress that the batch asks as it goes. Tests that
 * hold for renaming and copying alike take the action as a parameter, with the values listed at
 * the instantiations.
 */
#include "batch.h"
#include "batchprogress.h"
#include "folderfixture.h"
#include "hookedoperations.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

using Snapshot = std::map<QByteArray, QByteArray>;

// The folder ends in a slash, so a test can lead a request astray by appending to it, as the one
// with the missing folder does.
BatchRequest requestFor(const FolderFixture &folder, QList<QByteArray> names, QString search,
                        QString replacement, BatchAction action = BatchAction::Rename)
{
    return { QFile::decodeName(folder.path()) + u'/', std::move(names), std::move(search),
             std::move(replacement), action };
}

TEST(BatchResult, TellsWhatBecameOfEachFile)
{
    FolderFixture folder;
    // The names lead to different outcomes when "-" becomes "+": b_same has no "-", d-bad ends in
    // a byte that is not UTF-8, and c-taken would become c+taken, which is written below.
    const QList<QByteArray> names
            = { "a-done", "b_same", "c-taken", "d-bad\xff", "e-plain", "f-failing", "g-gone" };
    // The seventh name, g-gone, is never written, so its rename meets ENOENT.
    for (const QByteArray &name : names.first(6))
        folder.write(name, name);
    folder.write("c+taken", "other");
    HookedOperations operations;
    operations.hook = [](HookedOperations::Call call, const QByteArray &from, const QByteArray &) {
        return call == HookedOperations::RenameNoReplace && from == "f-failing" ? EIO : 0;
    };
    const BatchResult plain = runBatch(requestFor(folder, names, u"-"_s, u"+"_s), operations);
    ASSERT_EQ(plain.files.size(), names.size());
    // A failure does not end the batch: g-gone comes after f-failing and is still tried.
    const QList<FileFate> expected
            = { FileFate::Done, FileFate::Unchanged, FileFate::NameTaken, FileFate::NotText,
                FileFate::Done, FileFate::Failed,    FileFate::Failed };
    for (qsizetype i = 0; i < names.size(); ++i)
        EXPECT_EQ(plain.files[i].fate, expected[i]) << names[i].constData();
    EXPECT_EQ(plain.files[0].newName, "a+done");
    EXPECT_EQ(plain.files[2].takenBy, "c+taken");
    EXPECT_EQ(plain.files[5].error, EIO);
    EXPECT_TRUE(plain.files[5].newName.isEmpty()) << "it went nowhere else";
    EXPECT_EQ(plain.files[6].error, ENOENT);
    EXPECT_FALSE(plain.stopped);

    // e+plain is what the first batch made of e-plain. With "/" for "+" it would be e/plain, a
    // path into another folder.
    const BatchResult slash
            = runBatch(requestFor(folder, { "e+plain" }, u"+"_s, u"/"_s), operations);
    EXPECT_EQ(slash.files[0].fate, FileFate::NameRefused);
    EXPECT_TRUE(folder.exists("e+plain"));
}

// A medium whose kind was not known beforehand refuses a name in its own
// way: FAT and exFAT drivers under FUSE answer ":" with ENOENT or EPERM, the
// kernel's with EINVAL. The file kept its name because of the new name, and
// is told so; a file that went meanwhile is not.
TEST(BatchResult, TellsANameTheMediumRefusedAsSuch)
{
    const struct
    {
        const char *name;
        int answer;
        bool fileGoes;
        FileFate fate;
        NameProblem problem;
    } cases[] = {
        { "enoent", ENOENT, false, FileFate::NameRefused, NameProblem::RefusedCharacter },
        { "eperm", EPERM, false, FileFate::NameRefused, NameProblem::RefusedCharacter },
        { "einval", EINVAL, false, FileFate::NameRefused, NameProblem::RefusedCharacter },
        { "too_long", ENAMETOOLONG, false, FileFate::NameRefused, NameProblem::TooLong },
        { "gone", ENOENT, true, FileFate::Failed, NameProblem::None },
        { "eio", EIO, false, FileFate::Failed, NameProblem::None },
    };
    for (const auto &c : cases) {
        FolderFixture folder;
        folder.write("IMG-1.jpg", "a");
        HookedOperations operations;
        operations.hook
                = [&](HookedOperations::Call, const QByteArray &from, const QByteArray &to) {
                      // Calls whose target holds no ":" go through, so the hook fails the batch
                      // nowhere but at the new name IMG:1.jpg.
                      if (!to.contains(':'))
                          return 0;
                      // The same ENOENT as in the first case, but here the old name is gone as
                      // well, so the batch has to look for the file before it blames the new name.
                      if (c.fileGoes)
                          ::unlink(folder.pathOf(from).constData());
                      return c.answer;
                  };
        const BatchResult result
                = runBatch(requestFor(folder, { "IMG-1.jpg" }, u"-"_s, u":"_s), operations);
        const FileResult &file = result.files[0];
        EXPECT_EQ(file.fate, c.fate) << c.name;
        EXPECT_EQ(file.problem, c.problem) << c.name;
        // The refused name is kept in the result, for telling which character was at fault.
        if (c.fate == FileFate::NameRefused) {
            EXPECT_EQ(file.newName, "IMG:1.jpg") << c.name;
        }
        EXPECT_EQ(folder.exists("IMG-1.jpg"), !c.fileGoes) << c.name;
    }
}

class EitherAction : public testing::TestWithParam<BatchAction>
{
};

// 沖縄.jpg would become .jpg and drop out of sight, so it is refused; _海.jpg stays visible and goes
// through. The third file starts with a dot before and after, so nothing changes for it.
TEST_P(EitherAction, ANameThatWouldHideTheFileIsRefused)
{
    FolderFixture folder;
    folder.write("沖縄.jpg", "sea");
    folder.write("沖縄_海.jpg", "beach");
    folder.write(".沖縄.cfg", "hidden already");
    HookedOperations operations;
    const BatchResult result
            = runBatch(requestFor(folder, { "沖縄.jpg", "沖縄_海.jpg", ".沖縄.cfg" }, u"沖縄"_s,
                                  u""_s, GetParam()),
                       operations);
    EXPECT_EQ(result.files[0].fate, FileFate::NameRefused);
    EXPECT_EQ(result.files[1].fate, FileFate::Done);
    EXPECT_EQ(result.files[2].fate, FileFate::Done) << "a hidden file may stay hidden";
    // The contents show which file ended up under which name; at() throws for a missing name and
    // so fails the test.
    const Snapshot after = folder.snapshot();
    EXPECT_FALSE(after.count(".jpg"));
    EXPECT_EQ(after.at("沖縄.jpg"), "sea");
    EXPECT_EQ(after.at("_海.jpg"), "beach");
    EXPECT_EQ(after.at("..cfg"), "hidden already");
}

TEST_P(EitherAction, DecomposedNamesMatchWhatIsTyped)
{
    FolderFixture folder;
    // ガイド with its marks as separate characters: カ and ト are each followed by the combining mark
    // U+3099. The search text below is typed composed.
    const QByteArray nfd = QString(u"\u30AB\u3099\u30A4\u30C8\u3099_01.jpg"_s).toUtf8();
    const QByteArray cafe = "cafe\xcc\x81_memo.txt"; // NFD café
    folder.write(nfd, "guide");
    folder.write(cafe, "menu");
    folder.write("カイト.jpg", "kite");
    HookedOperations operations;
    // カイト is the same word without the marks; it must stay unmatched, so a search that simply
    // ignored combining marks would fail here.
    const BatchResult guide = runBatch(
            requestFor(folder, { nfd, "カイト.jpg" }, u"ガイド"_s, u"案内"_s, GetParam()),
            operations);
    EXPECT_EQ(guide.files[0].fate, FileFate::Done);
    EXPECT_EQ(guide.files[0].newName, "案内_01.jpg");
    EXPECT_EQ(guide.files[1].fate, FileFate::Unchanged);
    const BatchResult memo
            = runBatch(requestFor(folder, { cafe }, u"memo"_s, u"note"_s, GetParam()), operations);
    EXPECT_EQ(memo.files[0].newName, "cafe\xcc\x81_note.txt") << "the rest keeps its form";
    EXPECT_EQ(folder.read("案内_01.jpg"), "guide");
    EXPECT_EQ(folder.read("cafe\xcc\x81_note.txt"), "menu");
}

// The listing may not know what an entry is (some shares tell no types):
// the batch finds out itself.
struct MediumWay
{
    const char *what;
    int noReplaceError; // 0: renames that refuse to replace
    int linkError; // 0: hard links
};

// Pairs what a medium can do to put a file under a free name with each action.
class OnlyFiles : public testing::TestWithParam<std::tuple<MediumWay, BatchAction>>
{
};

TEST_P(OnlyFiles, AnEntryThatIsNotAFileIsLeftAlone)
{
    const auto &[way, action] = GetParam();
    FolderFixture folder;
    folder.makeFolder("sub_folder");
    folder.write("sub_file", "text");
    // A link to a file is left alone as well, though it leads to one.
    ASSERT_EQ(::symlink("sub_file", folder.pathOf("sub_link").constData()), 0);
    ASSERT_EQ(::symlink("sub_folder", folder.pathOf("sub_folderlink").constData()), 0);
    // Opening a FIFO for reading normally waits for a writer; none comes here, so a copy that
    // opened it that way would hang.
    ASSERT_EQ(::mkfifo(folder.pathOf("sub_fifo").constData(), 0600), 0);
    HookedOperations operations;
    // EINVAL takes away the rename that does not replace, and EPERM the hard link as well, so the
    // batch must fall back from one way to the next.
    operations.hook = [way](HookedOperations::Call call, const QByteArray &, const QByteArray &) {
        if (call == HookedOperations::RenameNoReplace)
            return way.noReplaceError;
        return call == HookedOperations::Link ? way.linkError : 0;
    };
    const QList<QByteArray> names
            = { "sub_folder", "sub_link", "sub_folderlink", "sub_fifo", "sub_file" };
    const BatchResult result
            = runBatch(requestFor(folder, names, u"sub"_s, u"moved"_s, action), operations);
    // The first four names are the ones that are not files; sub_file comes last, to show that the
    // batch goes on past them.
    for (qsizetype i = 0; i < 4; ++i) {
        EXPECT_EQ(result.files[i].fate, FileFate::NotAFile) << names[i].constData();
        EXPECT_TRUE(result.files[i].newName.isEmpty());
    }
    EXPECT_EQ(result.files[4].fate, FileFate::Done);
    Snapshot expected { { "sub_folder", "<folder>" },
                        { "sub_link", "-> sub_file" },
                        { "sub_folderlink", "-> sub_folder" },
                        { "sub_fifo", "<special>" },
                        { "moved_file", "text" } };
    if (action == BatchAction::Copy)
        expected.insert({ "sub_file", "text" });
    EXPECT_EQ(folder.snapshot(), expected);
}

INSTANTIATE_TEST_SUITE_P(
        Batch, OnlyFiles,
        testing::Combine(testing::Values(MediumWay { "no_replace_rename", 0, 0 },
                                         MediumWay { "link_and_unlink", EINVAL, 0 },
                                         MediumWay { "claim_and_rename", EINVAL, EPERM }),
                         testing::Values(BatchAction::Rename, BatchAction::Copy)),
        [](const auto &info) {
            return std::string(std::get<0>(info.param).what)
                    + (std::get<1>(info.param) == BatchAction::Rename ? "_rename" : "_copy");
        });

// A listing that is known current (its folder watched since it was read)
// tells the batch which listed names are links: the folder is not read
// again, and those links are still left alone. A batch that first waited
// for another one on the folder reads it anew.
TEST(ListedEntries, TellFilesFromLinksWithoutAnotherRead)
{
    struct Case
    {
        const char *what;
        bool listingCurrent;
        bool waitedForAnotherBatch;
        qsizetype reads;
    };
    const Case cases[] = {
        { "listing not known current", false, false, 1 },
        { "listing current", true, false, 0 },
        { "listing current, then a wait", true, true, 1 },
    };
    // One folder serves the cases in turn, so each ends by giving new_file its old name back.
    FolderFixture folder;
    folder.write("sub_file", "text");
    ASSERT_EQ(::symlink("sub_file", folder.pathOf("sub_link").constData()), 0);
    for (const Case &each : cases) {
        HookedOperations operations;
        bool busy = each.waitedForAnotherBatch;
        // With a wait asked for, the first try for the lock gets EWOULDBLOCK and clears busy, so
        // the next try gets through.
        operations.hook = [&](HookedOperations::Call call, const QByteArray &, const QByteArray &) {
            return call == HookedOperations::LockFolder && std::exchange(busy, false) ? EWOULDBLOCK
                                                                                      : 0;
        };
        BatchRequest request = requestFor(folder, { "sub_file", "sub_link" }, u"sub"_s, u"new"_s);
        // Left unset, the field says nothing about links and the batch must find out itself; set,
        // it names sub_link.
        if (each.listingCurrent)
            request.linksAsListed = QList<QByteArray> { "sub_link" };
        const BatchResult result = runBatch(request, operations);
        EXPECT_EQ(result.files[0].fate, FileFate::Done) << each.what;
        EXPECT_EQ(result.files[1].fate, FileFate::NotAFile) << each.what;
        EXPECT_EQ(operations.calls.count(HookedOperations::ReadNames), each.reads) << each.what;
        EXPECT_EQ(folder.snapshot(),
                  (Snapshot { { "new_file", "text" }, { "sub_link", "-> sub_file" } }));
        ::rename(folder.pathOf("new_file").constData(), folder.pathOf("sub_file").constData());
    }
}

TEST(BatchResult, AFolderThatCannotBeOpenedTouchesNothing)
{
    FolderFixture folder;
    BatchRequest request = requestFor(folder, { "a" }, u"a"_s, u"b"_s);
    request.folder += u"missing/"_s;
    HookedOperations operations;
    const BatchResult result = runBatch(request, operations);
    EXPECT_EQ(result.folderError, ENOENT);
    EXPECT_EQ(result.files[0].fate, FileFate::NotReached);
    // The failed open is the one call made; nothing is looked up or changed after it.
    EXPECT_EQ(operations.calls, QList { HookedOperations::OpenFolder });
}

// Asks the batch to stop once it has started the given file.
class StopAt : public BatchProgress
{
public:
    explicit StopAt(qsizetype position) : m_position(position) { }
    void fileStarted(qsizetype position) override { started.append(position); }
    void bytesCopied(qint64, qint64) override { }
    // Stays true once the file has started, since positions are added and never removed. With
    // position 1, file 0 is finished and file 1 is in hand when the batch first hears of the stop.
    bool stopRequested() const override { return started.contains(m_position); }

    QList<qsizetype> started;

private:
    qsizetype m_position;
};

// What a stop does to the file in hand: a rename is one step and is
// finished; a copy is abandoned midway and leaves nothing of itself.
struct StopCase
{
    BatchAction action;
    // What becomes of f2, the file being worked on when the stop is asked for.
    FileFate fileInHand;
    Snapshot after;
};

class Stop : public testing::TestWithParam<StopCase>
{
};

TEST_P(Stop, FinishesTheFileInHandAndTouchesNoFurtherFile)
{
    FolderFixture folder;
    const QList<QByteArray> names = { "f1", "f2", "f3", "f4" };
    for (const QByteArray &name : names)
        folder.write(name, name);
    PosixFileOperations operations;
    StopAt progress(1);
    const BatchResult result = runBatch(
            requestFor(folder, names, u"f"_s, u"g"_s, GetParam().action), operations, &progress);

    EXPECT_TRUE(result.stopped);
    EXPECT_EQ(progress.started, (QList<qsizetype> { 0, 1 }));
    EXPECT_EQ(result.files[0].fate, FileFate::Done);
    EXPECT_EQ(result.files[1].fate, GetParam().fileInHand);
    for (const qsizetype notReached : { 2, 3 }) {
        EXPECT_EQ(result.files[notReached].fate, FileFate::NotReached);
        EXPECT_TRUE(result.files[notReached].newName.isEmpty()) << "planned, never made";
    }
    // A half-made copy left under a temporary name would show up here as an extra entry.
    EXPECT_EQ(folder.snapshot(), GetParam().after) << "hidden names included";
}

// Stopped, the files not reached that the plan had already left keep its
// reason, which the account tells.
TEST(Stop, KeepsThePlansReasonForTheFilesNotReached)
{
    FolderFixture folder;
    // f1 to f3 are due to be renamed, e4 lacks the search text and the last name is not UTF-8.
    const QList<QByteArray> names = { "f1", "f2", "f3", "e4", "f\xff" };
    for (const QByteArray &name : names)
        folder.write(name, name);
    PosixFileOperations operations;
    StopAt progress(1);
    const BatchResult result
            = runBatch(requestFor(folder, names, u"f"_s, u"g"_s), operations, &progress);
    ASSERT_TRUE(result.stopped);
    // The stop falls on f2, which still becomes g2, and f3 is left waiting. The last two were
    // settled by the plan and keep their fates, although they too come after the stop.
    const QList<FileFate> expected = { FileFate::Done, FileFate::Done, FileFate::NotReached,
                                       FileFate::Unchanged, FileFate::NotText };
    for (qsizetype i = 0; i < names.size(); ++i)
        EXPECT_EQ(result.files[i].fate, expected[i]) << names[i].constData();
}

// Asked to stop while another batch holds the folder: it never starts.
TEST(Stop, WhileWaitingForAnotherBatchTouchesNothing)
{
    class StopWhenAsked : public BatchProgress
    {
    public:
        void fileStarted(qsizetype) override { }
        void bytesCopied(qint64, qint64) override { }
        // False for the first three questions and true from the fourth, so the batch has to ask
        // again while it waits. The count is mutable because the method is const.
        bool stopRequested() const override { return ++asked > 3; }
        mutable int asked = 0;
    };
    FolderFixture folder;
    folder.write("f1", "one");
    PosixFileOperations operations;
    // The test stands in for the other batch: it locks the folder through its own descriptor and
    // lets go after runBatch has returned, so the lock cannot come free during the wait.
    const int other = operations.openFolder(folder.path());
    ASSERT_EQ(operations.tryLockFolder(other), 0);
    StopWhenAsked progress;
    const BatchResult result
            = runBatch(requestFor(folder, { "f1" }, u"f"_s, u"g"_s, BatchAction::Rename),
                       operations, &progress);
    operations.closeFolder(other);
    EXPECT_TRUE(result.stopped);
    EXPECT_GT(progress.asked, 3) << "it waited for its turn";
    EXPECT_EQ(result.files[0].fate, FileFate::NotReached);
    EXPECT_EQ(folder.snapshot(), (Snapshot { { "f1", "one" } }));
}

INSTANTIATE_TEST_SUITE_P(Batch, EitherAction,
                         testing::Values(BatchAction::Rename, BatchAction::Copy),
                         [](const auto &info) {
                             return info.param == BatchAction::Rename ? "rename" : "copy";
                         });

// Renaming ends with f1 and f2 moved. Copying ends with g1 beside the four originals and no g2,
// since the copy of f2 is given up; that is why f2 counts as not reached.
INSTANTIATE_TEST_SUITE_P(Batch, Stop,
                         testing::Values(StopCase { BatchAction::Rename,
                                                    FileFate::Done,
                                                    { { "g1", "f1" },
                                                      { "g2", "f2" },
                                                      { "f3", "f3" },
                                                      { "f4", "f4" } } },
                                         StopCase { BatchAction::Copy,
                                                    FileFate::NotReached,
                                                    { { "f1", "f1" },
                                                      { "g1", "f1" },
                                                      { "f2", "f2" },
                                                      { "f3", "f3" },
                                                      { "f4", "f4" } } }),
                         [](const auto &info) {
                             return info.param.action == BatchAction::Rename ? "rename" : "copy";
                         });

} // namespace
