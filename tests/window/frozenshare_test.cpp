// The window beside a share whose driver stopped answering, as a dead
// server or a cut connection leaves it: the user goes on using the window.

#include "folderfixture.h"
#include "folderlistbox.h"
#include "folderlisting.h"
#include "foldertreemodel.h"
#include "form1fixture.h"
#include "scopedmount.h"

#include <QElapsedTimer>
#include <QTimer>

#include <csignal>
#include <iostream>

using namespace Qt::StringLiterals;

namespace {

// base/local/local.txt, and base/share: an SFTP mount of base/served, whose
// photos/ holds two files. The window starts in base/local.
class FrozenShare : public testing::Test
{
protected:
    void SetUp() override
    {
        base.makeFolder("local");
        base.makeFolder("share");
        base.makeFolder("served");
        base.makeFolder("served/photos");
        FolderFixture::writeTo(base.pathOf("local"), "local.txt", "l");
        FolderFixture::writeTo(base.pathOf("served/photos"), "IMG_1.JPG", "one");
        FolderFixture::writeTo(base.pathOf("served/photos"), "IMG_2.JPG", "two");
        share = std::make_unique<ScopedMount>(ScopedMount::Sftp, base.pathOf("share"), QByteArray(),
                                              base.pathOf("served"));
        if (!share->isMounted())
            GTEST_SKIP() << share->failure();
        // Read from the served folder itself, not through the mount, so neither this nor the
        // comparison in TearDown needs an answer from the share.
        served = snapshotOf(base.pathOf("served/photos"));

        savedFolder = QDir::currentPath();
        // Set before the window is made, which takes its first folder from here; the old one is
        // saved above for TearDown.
        QDir::setCurrent(QFile::decodeName(base.pathOf("local")));
        form = std::make_unique<Form1>(std::make_shared<PosixFileOperations>());
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        ASSERT_TRUE(QTest::qWaitFor([this] { return !dir()->isOpening(); }, 10000));
        ASSERT_EQ(dir()->path(), QFile::decodeName(base.pathOf("local")));
    }
    // The order matters: the window goes while the share may still be stopped, so a window that
    // waited for it would hang here. Only then is the share's process continued, the mount dropped
    // and the served folder compared.
    void TearDown() override
    {
        form.reset();
        if (share) {
            ::kill(share->sshfsProcess(), SIGCONT);
            share.reset();
            EXPECT_EQ(snapshotOf(base.pathOf("served/photos")), served)
                    << "nothing on the share was touched";
        }
        // Empty when SetUp ended before it changed the current folder.
        if (!savedFolder.isEmpty())
            QDir::setCurrent(savedFolder);
    }

    FolderListBox *dir() const { return form->findChild<FolderListBox *>(u"Dir1"_s); }
    const FolderListing *listing() const
    {
        return form->findChild<FileListBox *>(u"File1"_s)->listing();
    }
    // A stopped process keeps its mount in place but handles no request, so calls on the share
    // wait instead of failing until SIGCONT.
    void freeze() { ASSERT_EQ(::kill(share->sshfsProcess(), SIGSTOP), 0); }
    // Double-clicks a folder the tree has shown, as a user opens it.
    void doubleClick(const QByteArray &path)
    {
        const auto *tree = static_cast<const FolderTreeModel *>(dir()->model());
        const QModelIndex index = tree->knownIndexForPath(QFile::decodeName(path));
        ASSERT_TRUE(index.isValid()) << path.constData();
        // Returns without waiting for the folder to open, which on a frozen share would not
        // happen.
        doubleClickInTree(dir(), index);
    }

    FolderFixture base;
    // Declared after base and so destroyed before it: the mount goes before the folder it is
    // mounted in.
    std::unique_ptr<ScopedMount> share;
    Snapshot served;
    QString savedFolder;
    std::unique_ptr<Form1> form;
};

TEST_F(FrozenShare, OpeningAFolderOnItLeavesTheWindowInTheUsersHands)
{
    freeze();
    // The longest the event loop goes without a turn, by a timer that asks
    // for one every millisecond; told, not judged, as timings are.
    QElapsedTimer sinceTurn;
    qint64 longestNs = 0;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(1);
    // Each turn measures the gap since the one before and keeps the longest: turns at 0, 1 and 41
    // ms leave 40 ms.
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        longestNs = std::max(longestNs, sinceTurn.nsecsElapsed());
        sinceTurn.start();
    });
    // Started before the ticker, so the first turn has a valid time to measure from.
    sinceTurn.start();
    ticker.start();

    doubleClick(base.pathOf("share"));
    EXPECT_TRUE(dir()->isOpening()) << "the share's answer is awaited elsewhere";
    QLineEdit *pattern = form->findChild<QLineEdit *>(u"Text1(2)"_s);
    pattern->setFocus();
    // The cursor goes to the end so that Backspace takes the pattern's last character.
    QTest::keyClick(pattern, Qt::Key_End);
    QTest::keyClick(pattern, Qt::Key_Backspace); // "*." lists no name
    EXPECT_TRUE(QTest::qWaitFor([this] { return listing()->count() == 0; }, 10000))
            << "the pattern still works on the open folder";
    QTest::keyClicks(pattern, u"txt"_s);
    // The typed letters make "*.txt", which matches local.txt alone. The list held one file at the
    // start too, so only the empty list seen in between shows that this one was read anew.
    EXPECT_TRUE(QTest::qWaitFor([this] { return listing()->count() == 1; }, 10000));
    EXPECT_EQ(dir()->path(), QFile::decodeName(base.pathOf("local")));
    ticker.stop();
    std::cout << "longest wait of the event loop: " << longestNs / 1000000 << " ms\n";
    RecordProperty("longestEventLoopWaitMs", int(longestNs / 1000000));

    // A later choice wins over the share's late answer.
    doubleClick(base.pathOf("local"));
    // The share is still stopped here, so the opening can end only by local's own answer.
    ASSERT_TRUE(QTest::qWaitFor([this] { return !dir()->isOpening(); }, 10000));
    ::kill(share->sshfsProcess(), SIGCONT);
    const FolderListBox *tree = dir();
    // Made after local has opened, so it catches only what the share's late answer would cause.
    QSignalSpy changed(tree, &FolderListBox::changed);
    EXPECT_FALSE(changed.wait(1000)) << "the share's answer was let go";
    EXPECT_EQ(dir()->path(), QFile::decodeName(base.pathOf("local")));
    EXPECT_EQ(listing()->fileName(0), QByteArray("local.txt"));
}

TEST_F(FrozenShare, TheWindowClosesWhileAFolderOnItIsBeingOpened)
{
    freeze();
    doubleClick(base.pathOf("share"));
    ASSERT_TRUE(dir()->isOpening());
    EXPECT_TRUE(form->close());
    form.reset(); // returns: nothing waits for the share
}

TEST_F(FrozenShare, ABatchClickedForAFolderOnItWaitsAndTheWindowStillCloses)
{
    form->openFolder(QFile::decodeName(base.pathOf("share/photos")));
    // Two files tell the share's folder from local, which has one; both must be listed before the
    // share stops.
    ASSERT_TRUE(QTest::qWaitFor([this] { return listing()->count() == 2; }, 10000));
    QTest::keyClicks(form->findChild<QLineEdit *>(u"Text1(0)"_s), u"IMG_"_s);
    QTest::keyClicks(form->findChild<QLineEdit *>(u"Text1(1)"_s), u"X_"_s);
    freeze();
    QTest::mouseClick(form->findChild<QPushButton *>(u"Command1(0)"_s), Qt::LeftButton);
    // Carried out, the batch would turn IMG_1.JPG into X_1.JPG; TearDown's comparison shows that
    // it did not.
    EXPECT_TRUE(form->isBatchRunning()) << "waiting to learn that its folder is still there";
    form->close();
    // The window may hide some time after close() returns, so its visibility is polled.
    EXPECT_TRUE(QTest::qWaitFor([this] { return !form->isVisible(); }, 10000))
            << "closed without waiting for the share";
    form.reset();
}

TEST_F(FrozenShare, AFolderOnItOpensOnceItAnswers)
{
    freeze();
    form->openFolder(QFile::decodeName(base.pathOf("share/photos")));
    EXPECT_TRUE(dir()->isOpening());
    ::kill(share->sshfsProcess(), SIGCONT);
    ASSERT_TRUE(QTest::qWaitFor([this] { return !dir()->isOpening(); }, 10000));
    EXPECT_EQ(dir()->path(), QFile::decodeName(base.pathOf("share/photos")));
    // The files are read apart from the folder's opening, so their list may come later and has its
    // own wait.
    EXPECT_TRUE(QTest::qWaitFor([this] { return listing()->count() == 2; }, 10000));
}

} // namespace
