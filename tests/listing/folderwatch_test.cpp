/*
 * Checks a folder watch built on the kernel's inotify queue by making real changes in temporary
 * folders and recording the signals with two spies. One signal carries a folder's path and two
 * flags, for files and for subfolders; the other tells that a watched folder is itself gone.
 * Events stay queued until the event loop runs, so the tests make their changes first and then
 * wait on a spy, which runs the loop. What happened in one folder before that wait is expected as
 * a single signal.
 */
#include "folderfixture.h"
#include "folderwatch.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QSignalSpy>

#include <cstdio>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString textPath(const QByteArray &path)
{
    return QFile::decodeName(path);
}

// A watched folder holding file.txt and sub/.
class FolderWatchTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Both entries are made before the watch starts, so they raise no events and the first
        // signal belongs to the test's own change.
        folder.write("file.txt");
        folder.makeFolder("sub");
        ASSERT_TRUE(watch.watch(path));
    }

    // Declared in the order of need: path comes from folder, and the spies connect to watch. As
    // members they are listening before SetUp() starts the watch.
    FolderFixture folder;
    const QString path = textPath(folder.path());
    FolderWatch watch;
    QSignalSpy changed { &watch, &FolderWatch::entriesChanged };
    QSignalSpy gone { &watch, &FolderWatch::folderGone };
};

// One change to make in the watched folder, and the two flags that its signal must carry.
struct ChangeCase
{
    const char *name;
    std::function<void(const FolderFixture &)> change;
    bool files;
    bool subfolders;
};

class FolderWatchChanges : public FolderWatchTest, public testing::WithParamInterface<ChangeCase>
{
};

TEST_P(FolderWatchChanges, TellTheFolderAndTheKindOfEntry)
{
    GetParam().change(folder);
    ASSERT_TRUE(changed.wait(5000));
    // One signal even for several events: a rename raises two, one for the old name and one for
    // the new.
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed[0][0].toString(), path);
    EXPECT_EQ(changed[0][1].toBool(), GetParam().files);
    EXPECT_EQ(changed[0][2].toBool(), GetParam().subfolders);
    EXPECT_TRUE(gone.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
        Entries, FolderWatchChanges,
        testing::Values(
                ChangeCase { "FileMade", [](const FolderFixture &f) { f.write("new.txt"); }, true,
                             false },
                ChangeCase {
                        "FileRemoved",
                        [](const FolderFixture &f) { ::unlink(f.pathOf("file.txt").constData()); },
                        true, false },
                ChangeCase { "FileRenamed",
                             [](const FolderFixture &f) {
                                 std::rename(f.pathOf("file.txt").constData(),
                                             f.pathOf("renamed.txt").constData());
                             },
                             true, false },
                ChangeCase { "FolderMade", [](const FolderFixture &f) { f.makeFolder("new"); },
                             false, true },
                ChangeCase { "FolderRemoved",
                             [](const FolderFixture &f) { ::rmdir(f.pathOf("sub").constData()); },
                             false, true },
                // What happens at once is told at once.
                ChangeCase { "FileAndFolderMadeTogether",
                             [](const FolderFixture &f) {
                                 // Three entries are made before the event loop runs, so their
                                 // events are read together and set both flags of one signal.
                                 f.write("a.txt");
                                 f.write("b.txt");
                                 f.makeFolder("new");
                             },
                             true, true }),
        [](const auto &info) { return std::string(info.param.name); });

TEST_F(FolderWatchTest, TellsWhenTheFolderItselfGoes)
{
    const QString sub = textPath(folder.pathOf("sub"));
    ASSERT_TRUE(watch.watch(sub));
    EXPECT_TRUE(watch.isWatching(sub));
    // The folder lives on under another name, but the watched path no longer leads to it. That
    // counts as gone, and the signal gives the old path.
    ASSERT_EQ(std::rename(folder.pathOf("sub").constData(), folder.pathOf("moved").constData()), 0);
    ASSERT_TRUE(gone.wait(5000));
    EXPECT_EQ(gone[0][0].toString(), sub);
}

// Changes that must not be told are checked against a later one that must:
// the watch reads its events in order.
TEST_F(FolderWatchTest, TellsNothingOfFoldersNoLongerWatched)
{
    FolderFixture other;
    ASSERT_TRUE(watch.watch(textPath(other.path())));
    watch.unwatch(path);
    EXPECT_FALSE(watch.isWatching(path));
    // Were this folder still watched, its event would be read before that of seen.txt, and the
    // checks on the count and the path below would fail.
    folder.write("unseen.txt");
    other.write("seen.txt");
    ASSERT_TRUE(changed.wait(5000));
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed[0][0].toString(), textPath(other.path()));

    watch.unwatchAll();
    other.write("unseen.txt");
    // Watched anew only after the write to other, so the next signal can come from that write only
    // if unwatchAll() had left its watch in place.
    ASSERT_TRUE(watch.watch(path));
    folder.write("seen.txt");
    ASSERT_TRUE(changed.wait(5000));
    // The spy still holds the signal from the first half, so the new one is the second.
    ASSERT_EQ(changed.size(), 2);
    EXPECT_EQ(changed[1][0].toString(), path);
}

// Adds made on threads for one folder share the system's watch: one let go
// (a late answer for a choice since replaced) leaves it to the other, and
// an unwatch while another add is on its way leaves it too.
TEST_F(FolderWatchTest, AnAddLetGoLeavesTheWatchToAnotherAddOfTheSameFolder)
{
    FolderFixture other;
    const QString otherPath = textPath(other.path());
    // Calling what adder() returns makes the system's watch. The result must then go to adopt(),
    // which takes it into use, or to drop(), which lets it go.
    const FolderWatch::Added late = watch.adder(otherPath)();
    const FolderWatch::Added wanted = watch.adder(otherPath)();
    ASSERT_GE(late.descriptor, 0);
    ASSERT_EQ(late.descriptor, wanted.descriptor) << "the system's own sharing";
    // inotify gives one descriptor for a folder however often it is added. Removing it here for
    // late would silence wanted as well.
    watch.drop(late);
    watch.adopt(otherPath, wanted);
    other.write("seen.txt");
    ASSERT_TRUE(changed.wait(5000));
    EXPECT_EQ(changed.last()[0].toString(), otherPath);

    const FolderWatch::Added coming = watch.adder(otherPath)();
    // The folder is adopted by now, and coming holds the same descriptor. If unwatch() removed
    // that, the adopt() below would take in a dead watch.
    watch.unwatch(otherPath);
    watch.adopt(otherPath, coming);
    other.write("seen again.txt");
    ASSERT_TRUE(changed.wait(5000));
    EXPECT_EQ(changed.last()[0].toString(), otherPath);
}

TEST_F(FolderWatchTest, DropsWhatWasQueuedBeforeARead)
{
    FolderFixture other;
    ASSERT_TRUE(watch.watch(textPath(other.path())));
    folder.write("read-anyway.txt");
    // The event of read-anyway.txt is in the queue but not yet read. Dropping it must leave the
    // watches themselves in place, as later.txt is still to be told.
    watch.discardPending();
    other.write("later.txt");
    ASSERT_TRUE(changed.wait(5000));
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed[0][0].toString(), textPath(other.path()));
}

TEST_F(FolderWatchTest, RefusesWhatIsNotAFolder)
{
    // A refusal is only a false return, and a refused path does not count as watched.
    EXPECT_FALSE(watch.watch(textPath(folder.pathOf("file.txt"))));
    EXPECT_FALSE(watch.watch(textPath(folder.pathOf("missing"))));
    EXPECT_FALSE(watch.isWatching(textPath(folder.pathOf("missing"))));
}

// More changes than the kernel queues: what was lost may be anything, in
// any watched folder, and every one is told as changed in every way.
TEST_F(FolderWatchTest, AnOverflowingQueueTellsEveryFolderChanged)
{
    FolderFixture quiet;
    ASSERT_TRUE(watch.watch(textPath(quiet.path())));
    QFile limit(QStringLiteral("/proc/sys/fs/inotify/max_queued_events"));
    ASSERT_TRUE(limit.open(QIODevice::ReadOnly));
    // Taken from the running system, since the limit can be set; trimmed() removes the newline at
    // its end.
    const int queued = limit.readAll().trimmed().toInt();
    ASSERT_GT(queued, 0);
    // Two events a rename, read by nobody meanwhile: no event loop runs.
    const QByteArray a = folder.pathOf("file.txt"), b = folder.pathOf("moved.txt");
    // Each pass makes two renames and so four events. With a limit of 16384, the 8194 passes raise
    // 32776 events, about twice what fits.
    for (int i = 0; i <= queued / 2 + 1; ++i) {
        ASSERT_EQ(::rename(a.constData(), b.constData()), 0);
        ASSERT_EQ(::rename(b.constData(), a.constData()), 0);
    }
    ASSERT_TRUE(changed.wait(5000));
    QMap<QString, std::pair<bool, bool>> told;
    // Keeps the last signal of each folder. A folder never told reads as false and false from
    // value(), so a missing signal fails the checks too.
    for (const QList<QVariant> &signal : std::as_const(changed))
        told[signal[0].toString()] = { signal[1].toBool(), signal[2].toBool() };
    EXPECT_EQ(told.value(path), std::pair(true, true));
    EXPECT_EQ(told.value(textPath(quiet.path())), std::pair(true, true))
            << "a folder nothing happened in may have lost its changes too";
}

} // namespace
