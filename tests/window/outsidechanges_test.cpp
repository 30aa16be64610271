// The window keeps up with what other programs do: files and folders made or
// deleted in the shown folder, volumes mounted and unmounted.

#include "foldertreemodel.h"
#include "form1fixture.h"
#include "hookedoperations.h"
#include "scopedmount.h"

#include <QAbstractItemView>
#include <QProcess>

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
    const quint64 reads = files()->folderReads();
    runElsewhere(u"cd %1 && seq 1 400 | sed 's/^/many/; s/$/.txt/' | xargs touch"_s.arg(
            quoted(folder.path())));
    ASSERT_TRUE(QTest::qWaitFor([&] { return listed().size() == 403; }, patienceMs));
    QTest::qWait(600); // any read still to come
    EXPECT_LE(files()->folderReads() - reads, 5u) << "not a read per file";
}

TEST_F(OutsideChangesTest, HeldReReadsWaitForTheRelease)
{
    files()->holdRereads(true);
    runElsewhere(u"touch %1"_s.arg(quoted(folder.pathOf("during-batch.txt"))));
    QTest::qWait(800);
    EXPECT_EQ(listed().size(), 3) << "the listing stays while held";
    openSubfolder(1); // sub: the tree moves, the held list does not yet
    EXPECT_EQ(listed().size(), 3);

    files()->holdRereads(false);
    EXPECT_EQ(listed(), QList<QByteArray> { "inner.txt" }) << "the folder opened meanwhile";
    runElsewhere(u"touch %1"_s.arg(quoted(folder.pathOf("sub/later.txt"))));
    EXPECT_TRUE(QTest::qWaitFor([&] { return listed().size() == 2; }, patienceMs));
}

TEST_F(OutsideChangesTest, ChangesWhileHeldAreReadOnRelease)
{
    files()->holdRereads(true);
    runElsewhere(u"touch %1"_s.arg(quoted(folder.pathOf("during-batch.txt"))));
    QTest::qWait(800);
    ASSERT_EQ(listed().size(), 3);
    files()->holdRereads(false);
    EXPECT_TRUE(QTest::qWaitFor([&] { return listed().size() == 4; }, patienceMs));
}

TEST_F(OutsideChangesTest, FoldersMadeOrDeletedElsewhereComeAndGoInTheTree)
{
    dir()->setFocus();
    QTest::keyClick(dir(), Qt::Key_Right);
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
    QTest::keyClick(dir(), Qt::Key_Right); // the open folder's subfolders shown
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

TEST_F(OutsideChangesTest, TheOpenFolderDeletedElsewhereGivesWayToItsParent)
{
    openSubfolder(2); // sub2, empty
    ASSERT_EQ(dir()->path(), QFile::decodeName(folder.pathOf("sub2")));
    runElsewhere(u"rmdir %1"_s.arg(quoted(folder.pathOf("sub2"))));
    EXPECT_TRUE(QTest::qWaitFor([&] { return dir()->path() == QFile::decodeName(folder.path()); },
                                patienceMs));
    EXPECT_EQ(listed().size(), 3);
    EXPECT_EQ(dir()->model()->rowCount(dir()->currentIndex()), 1) << "sub2 left the tree";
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
    const QModelIndex item = popup->model()->index(drive()->findData(stick), 0);
    popup->scrollTo(item);
    // A release right after the list opens is taken as the opening click's.
    QTest::qWait(QApplication::doubleClickInterval() + 100);
    QTest::mouseClick(popup->viewport(), Qt::LeftButton, {}, popup->visualRect(item).center());
    ASSERT_EQ(drive()->drive(), stick);
    ASSERT_EQ(dir()->path(), stick);

    mount.reset();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !drive()->rootPaths().contains(stick); }, patienceMs));
    EXPECT_TRUE(drive()->rootPaths().contains(drive()->drive())) << "a volume that exists";
    EXPECT_EQ(dir()->path(), drive()->drive());
    EXPECT_EQ(files()->path(), dir()->path());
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
