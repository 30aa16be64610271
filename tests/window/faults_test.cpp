// The window when the file system fails under it: it stays usable and the
// next valid choice works.

#include "asuser.h"
#include "form1fixture.h"
#include "scopedmount.h"

#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

TEST_F(Form1Test, AFolderDeletedWhileShownLeavesTheWindowUsable)
{
    openFolder(folder.pathOf("sub"));
    ASSERT_EQ(dir()->path(), QFile::decodeName(folder.pathOf("sub")));
    ASSERT_EQ(listed(), QList<QByteArray> { "inner.txt" });
    // rmdir refuses a folder that still holds something, so its only file has to go first. The
    // window is not told of either step and still has inner.txt from its earlier read.
    ASSERT_EQ(::unlink(folder.pathOf("sub/inner.txt").constData()), 0);
    ASSERT_EQ(::rmdir(folder.pathOf("sub").constData()), 0);

    QTest::keyClicks(text(0), u"inner"_s);
    QTest::keyClicks(text(1), u"outer"_s);
    press(0);
    press(1);
    EXPECT_EQ(listed().size(), 0);
    // A new pattern filters the list anew, which must not bring inner.txt back from the read made
    // before the folder went.
    retype(text(2), u"*.txt"_s);
    EXPECT_EQ(listed().size(), 0);

    // Back up to the parent with the keyboard and open it.
    dir()->setFocus();
    keyAndWait(dir(), Qt::Key_Left); // collapses the gone folder, or moves up
    // Two presses end on the parent either way: after a collapse the second moves up, and after a
    // move up it merely collapses the parent, which stays current.
    keyAndWait(dir(), Qt::Key_Left);
    keyAndWait(dir(), Qt::Key_Return);
    EXPECT_EQ(dir()->path(), QFile::decodeName(folder.path()));
    // photo.jpg is absent because the pattern *.txt typed above still holds for the parent.
    EXPECT_EQ(listed(), (QList<QByteArray> { "memo_a.txt", "memo_b.txt" }));
}

TEST_F(Form1Test, AVolumeUnmountedWhileChosenLeavesTheWindowUsable)
{
    folder.makeFolder("volume");
    const QByteArray mountPoint = folder.pathOf("volume");
    // Held by pointer so that the test can end the mount midway, while the window still shows the
    // volume.
    auto mount = std::make_unique<ScopedMount>(ScopedMount::Tmpfs, mountPoint, "size=1m");
    if (!mount->isMounted())
        GTEST_SKIP() << mount->failure();
    // Written once the mount is in place, so the file lies on the volume and goes with it, leaving
    // the mount point empty.
    FolderFixture::writeTo(mountPoint, "on-volume.txt", "v");
    const QString volume = QFile::decodeName(mountPoint);
    setVolumes({ { u"/"_s, {} }, { volume, u"TEST"_s } });
    // Starts on the first volume, so that one Key_Down below is a real change to the second.
    drive()->showVolumeOf(u"/"_s);
    drive()->setFocus();
    keyAndWait(drive(), Qt::Key_Down);
    ASSERT_EQ(listed(), QList<QByteArray> { "on-volume.txt" });

    mount.reset(); // unmounted under the window

    QTest::keyClicks(text(0), u"on"_s);
    QTest::keyClicks(text(1), u"off"_s);
    press(0);
    EXPECT_TRUE(folder.exists("volume")) << "the empty mount point is all that is left";
    EXPECT_TRUE(dir()->path().isEmpty()) << "no folder open once its volume went";

    drive()->setFocus();
    keyAndWait(drive(), Qt::Key_Home);
    waitForListing();
    EXPECT_EQ(dir()->path(), u"/"_s);
    openFolder(folder.path());
    ASSERT_EQ(dir()->path(), QFile::decodeName(folder.path()));
    EXPECT_EQ(listed().size(), 3);
}

TEST_F(Form1Test, AFolderTheUserMayNotReadIsNotOpened)
{
    ::chmod(folder.path().constData(), 0755);
    ::chmod(folder.pathOf("sub").constData(), 0755);
    ::chmod(folder.pathOf("sub2").constData(), 0);
    {
        // Mode 0 does not keep root out, so the refusal shows only when acting as an ordinary
        // user.
        const AsUser user;
        if (!user.isUser())
            GTEST_SKIP() << "cannot act as an ordinary user here";
        // Greyed, so the arrow keys pass it by; a double click is refused.
        dir()->setFocus();
        keyAndWait(dir(), Qt::Key_Right);
        const QModelIndex unreadable = dir()->model()->index(1, 0, dir()->currentIndex());
        ASSERT_EQ(unreadable.data().toString(), u"sub2"_s);
        doubleClick(unreadable);
        EXPECT_EQ(dir()->path(), QFile::decodeName(folder.path()));
        EXPECT_EQ(listed().size(), 3);
        openSubfolder(1); // sub, readable
        EXPECT_EQ(dir()->path(), QFile::decodeName(folder.pathOf("sub")));
    }
    ::chmod(folder.pathOf("sub2").constData(), 0755);
}

} // namespace
