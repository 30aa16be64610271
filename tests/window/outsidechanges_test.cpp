// The window keeps up with what other programs do: files and folders made or
// deleted in the shown folder, volumes mounted and unmounted.

#include "foldertreemodel.h"
#include "form1fixture.h"
#include "hookedoperations.h"
#include "scopedmount.h"

#include <QAbstractItemView>
#include <QProcess>
#include <QSignalSpy>

using namespace Qt::StringLiterals;

namespace {

constexpr int patienceMs = 5000;

// Runs a shell command as another process and waits for its end.
void runElsewhere(const QString &script)
{
    ASSERT_EQ(QProcess::execute(u"sh"_s, { u"-c"_s, script }), 0) << script.toStdString();
}

QString quoted(const QByteArray &path)
{
    return u"'"_s + QFile::decodeName(path) + u"'"_s;
}

using OutsideChangesTest = Form1Test;

TEST_F(OutsideChangesTest, FilesMadeOrDeletedElsewhereShowUpSoon)
{
    runElsewhere(u"touch %1 && rm %2"_s.arg(quoted(folder.pathOf("made.txt")),
                                            quoted(folder.pathOf("photo.jpg"))));
    EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                return listed() == QList<QByteArray> { "made.txt", "memo_a.txt", "memo_b.txt" };
            },
            patienceMs));
}

TEST_F(OutsideChangesTest, ManyChangesAreReadInAFewReads)
{
    const quint64 reads = listing()->folderReads();
    runElsewhere(u"cd %1 && seq 1 400 | sed 's/^/many/; s/$/.txt/' | xargs touch"_s.arg(
            quoted(folder.path())));
    ASSERT_TRUE(QTest::qWaitFor([&] { return listed().size() == 403; }, patienceMs));
    // Any read still to come: until none starts for a while.
    QSignalSpy reading(listing(), &FolderListing::readingChanged);
    while (reading.wait(1000))
        reading.clear();
    EXPECT_LE(listing()->folderReads() - reads, 5u) << "not a read per file";
}

TEST_F(OutsideChangesTest, FoldersMadeOrDeletedElsewhereComeAndGoInTheTree)
{
    dir()->setFocus();
    keyAndWait(dir(), Qt::Key_Right);
    const QModelIndex open = dir()->currentIndex();
    ASSERT_EQ(dir()->model()->rowCount(open), 2);
    runElsewhere(u"rmdir %1 && mkdir %2"_s.arg(quoted(folder.pathOf("sub2")),
                                               quoted(folder.pathOf("new"))));
    EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                const QAbstractItemModel *model = dir()->model();
                return model->rowCount(open) == 2 && model->index(0, 0, open).data() == u"new"_s
                        && model->index(1, 0, open).data() == u"sub"_s;
            },
            patienceMs));
}

// While a batch runs its folder is not watched; what another program does
// there meanwhile still shows once the batch is over.
class ChangesDuringABatch : public Form1Test
{
protected:
    ChangesDuringABatch()
    {
        auto elsewhere = std::make_shared<HookedOperations>();
        elsewhere->hook
                = [this](HookedOperations::Call call, const QByteArray &from, const QByteArray &) {
                      if (call == HookedOperations::RenameNoReplace && from == "memo_b.txt") {
                          FolderFixture::writeTo(folder.path(), "made.txt", "m");
                          ::mkdir(folder.pathOf("new").constData(), 0755);
                      }
                      return 0;
                  };
        operations = elsewhere;
    }
};

TEST_F(ChangesDuringABatch, ShowInTheListAndTheTreeAfterIt)
{
    dir()->setFocus();
    keyAndWait(dir(), Qt::Key_Right); // the open folder's subfolders shown
    const QModelIndex open = dir()->currentIndex();
    ASSERT_EQ(dir()->model()->rowCount(open), 2);
    retype(text(0), u"memo"_s);
    retype(text(1), u"note"_s);
    press(0);
    EXPECT_EQ(listed(),
              (QList<QByteArray> { "made.txt", "note_a.txt", "note_b.txt", "photo.jpg" }));
    EXPECT_TRUE(QTest::qWaitFor([&] { return dir()->model()->rowCount(open) == 3; }, patienceMs));

    // Watched again as before the batch.
    runElsewhere(u"touch %1"_s.arg(quoted(folder.pathOf("after.txt"))));
    EXPECT_TRUE(QTest::qWaitFor([&] { return listed().size() == 5; }, patienceMs));
}

// A batch on a medium whose every change the window sees takes the listing's
// word for which names are files, while the listing is the folder as it is.
// A file swapped for a folder just before the click, whether the window has
// heard of it yet or not, is not taken for a file.
TEST_F(OutsideChangesTest, AFileSwappedForAFolderJustBeforeTheClickIsLeftAlone)
{
    for (const bool heard : { false, true }) {
        retype(text(0), u"memo"_s);
        retype(text(1), u"note"_s);
        ASSERT_EQ(listed().size(), 3);
        ASSERT_EQ(::unlink(folder.pathOf("memo_b.txt").constData()), 0);
        ASSERT_EQ(::mkdir(folder.pathOf("memo_b.txt").constData(), 0755), 0);
        if (heard)
            QCoreApplication::processEvents(); // told, not yet read again
        ASSERT_EQ(listed().size(), 3) << "the list still shows the file";
        press(0);
        const Snapshot after = folder.snapshot();
        EXPECT_EQ(after.count("memo_b.txt"), 1u) << (heard ? "heard" : "queued");
        EXPECT_EQ(after.count("note_b.txt"), 0u) << (heard ? "heard" : "queued");
        EXPECT_EQ(after.count("note_a.txt"), 1u);

        // As before, for the next round.
        ::rmdir(folder.pathOf("memo_b.txt").constData());
        folder.write("memo_b.txt", "b");
        ::rename(folder.pathOf("note_a.txt").constData(), folder.pathOf("memo_a.txt").constData());
        ASSERT_TRUE(QTest::qWaitFor([&] { return listed().size() == 3; }, patienceMs));
    }
}

// The target never moves by itself: a folder that goes leaves none open,
// and the texts typed for it act on nothing else.
TEST_F(OutsideChangesTest, TheOpenFolderDeletedElsewhereLeavesNoFolderOpen)
{
    folder.write("sub/memo_c.txt", "c");
    openSubfolder(1); // sub
    ASSERT_EQ(listed(), (QList<QByteArray> { "inner.txt", "memo_c.txt" }));
    retype(text(0), u"memo"_s);
    retype(text(1), u"note"_s);
    runElsewhere(u"rm -r %1"_s.arg(quoted(folder.pathOf("sub"))));
    EXPECT_TRUE(QTest::qWaitFor([&] { return dir()->path().isEmpty(); }, patienceMs));
    EXPECT_EQ(listed().size(), 0);
    EXPECT_EQ(drive()->currentIndex(), -1) << "no volume chosen either";
    EXPECT_EQ(dir()->toolTip(), u"開いているフォルダはありません"_s);
    EXPECT_EQ(text(0)->text(), u"memo"_s) << "the texts stay";

    press(0);
    press(1);
    EXPECT_EQ(folder.snapshot(),
              (Snapshot { { "memo_a.txt", "a" },
                          { "memo_b.txt", "b" },
                          { "photo.jpg", "p" },
                          { "sub2", "<folder>" } }))
            << "the folder above is not acted on";
    const QModelIndex above = static_cast<FolderTreeModel *>(dir()->model())
                                      ->knownIndexForPath(QFile::decodeName(folder.path()));
    EXPECT_TRUE(QTest::qWaitFor([&] { return dir()->model()->rowCount(above) == 1; }, patienceMs))
            << "sub left the tree";

    // Opened again by the user, the folder above works as before.
    dir()->setFocus();
    QTest::keyClick(dir(), Qt::Key_Up);
    keyAndWait(dir(), Qt::Key_Return);
    ASSERT_EQ(dir()->path(), QFile::decodeName(folder.path()));
    press(0);
    EXPECT_TRUE(folder.exists("note_a.txt"));
}

TEST_F(OutsideChangesTest, AnOpenFolderReplacedElsewhereIsNotActedOn)
{
    openSubfolder(2); // sub2, empty
    retype(text(0), u"memo"_s);
    retype(text(1), u"note"_s);
    // Moved away, and another folder of its name made with files in it;
    // the button is pressed before the window had a look.
    runElsewhere(u"mv %1 %2 && mkdir %1 && touch %1/memo_x.txt"_s.arg(
            quoted(folder.pathOf("sub2")), quoted(folder.pathOf("moved"))));
    listing()->reread(); // as if its watch had told of the new files
    press(0);
    EXPECT_TRUE(folder.exists("sub2/memo_x.txt")) << "a folder the user never opened";
    EXPECT_TRUE(dir()->path().isEmpty());
    EXPECT_EQ(listed().size(), 0);
}

TEST_F(OutsideChangesTest, VolumesMountedAndUnmountedComeAndGo)
{
    folder.makeFolder("stick");
    const QString stick = QFile::decodeName(folder.pathOf("stick"));
    auto mount = std::make_unique<ScopedMount>(ScopedMount::Btrfs, folder.pathOf("stick"));
    if (!mount->isMounted())
        GTEST_SKIP() << mount->failure();
    ASSERT_TRUE(QTest::qWaitFor([&] { return drive()->rootPaths().contains(stick); }, patienceMs))
            << "a volume mounted while the window is open is listed";

    // Picked from the list as it drops down.
    QTest::mouseClick(drive(), Qt::LeftButton);
    QAbstractItemView *popup = drive()->view();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(popup->window()));
    // A release right after the list opens is taken as the opening click's.
    QTest::qWait(QApplication::doubleClickInterval() + 100);
    // Found only now: other tests' mounts may have changed the list meanwhile.
    const QModelIndex item = popup->model()->index(drive()->findData(stick), 0);
    popup->scrollTo(item);
    QTest::mouseClick(popup->viewport(), Qt::LeftButton, {}, popup->visualRect(item).center());
    waitForListing();
    ASSERT_EQ(drive()->drive(), stick);
    ASSERT_EQ(dir()->path(), stick);

    mount.reset();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !drive()->rootPaths().contains(stick); }, patienceMs));
    EXPECT_EQ(drive()->currentIndex(), -1) << "no volume is chosen for the user";
    // The open folder is found gone on a thread.
    EXPECT_TRUE(QTest::qWaitFor([&] { return dir()->path().isEmpty(); }, patienceMs))
            << "nor a folder opened";
    EXPECT_TRUE(listing()->path().isEmpty());
    EXPECT_EQ(listed().size(), 0);
    // The mount point, left on the volume that held the stick, is shown.
    EXPECT_TRUE(QTest::qWaitFor(
            [&] { return dir()->currentIndex().data().toString() == u"stick"_s; }, patienceMs))
            << dir()->currentIndex().data().toString().toStdString();
}

TEST_F(OutsideChangesTest, TheDriveListIsReadAgainWhenItDropsDown)
{
    // A list that went stale without word from the mount table.
    drive()->setVolumes({ { u"/"_s, {} }, { u"/no-such-volume"_s, u"GONE"_s } });
    drive()->showVolumeOf(u"/"_s);
    QTest::mouseClick(drive(), Qt::LeftButton);
    // Other tests may mount meanwhile: what is checked is that the list is
    // the mount table's again.
    EXPECT_FALSE(drive()->rootPaths().contains(u"/no-such-volume"_s));
    EXPECT_TRUE(drive()->rootPaths().contains(u"/"_s));
    EXPECT_EQ(drive()->drive(), u"/"_s) << "the chosen volume stays chosen";
    drive()->hidePopup();
}

} // namespace
