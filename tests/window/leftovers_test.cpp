#include "batchjournal.h"
#include "form1fixture.h"
#include "posixfileoperations.h"

using namespace Qt::StringLiterals;

namespace {

// The window on a folder where a batch that no longer runs left a file
// under its temporary name, as a batch killed between the two steps of a
// case-only rename does.
class LeftoversTest : public Form1Test
{
protected:
    LeftoversTest() { operations = std::make_shared<PosixFileOperations>(journals.path()); }

    void leaveBehind(const QByteArray &inFolder)
    {
        const QByteArray temporary = ".IMG_1.JPG.velnix-99999-0";
        FolderFixture::writeTo(inFolder, temporary, "photo");
        // A journal that knows the folder by its path alone.
        const QByteArray journal = BatchJournal::encode(
                { {},
                  QFileInfo(QFile::decodeName(inFolder)).canonicalFilePath().toUtf8(),
                  {},
                  { { LeftoverKind::Moving, "IMG_1.JPG", "img_1.jpg", temporary, {} } } });
        FolderFixture::writeTo(journals.path(), "1-0-99999.journal", journal);
    }

    FolderFixture journals;
};

TEST_F(LeftoversTest, AFolderOpenedAgainShowsTheFileUnderItsOldName)
{
    leaveBehind(folder.pathOf("sub"));
    openSubfolder(1); // sub
    ASSERT_EQ(dir()->path(), QFile::decodeName(folder.pathOf("sub")));
    EXPECT_TRUE(listed().contains("IMG_1.JPG"));
    EXPECT_EQ(snapshotOf(folder.pathOf("sub")),
              (Snapshot { { "IMG_1.JPG", "photo" }, { "inner.txt", "i" } }));
    EXPECT_TRUE(journals.names().isEmpty());
}

// After a power cut the journal may be gone while the medium kept the
// hidden name; the name tells that its batch was of an earlier boot.
TEST_F(LeftoversTest, AFileLeftHiddenInAnEarlierBootShowsUnderItsOldNameWithoutAJournal)
{
    QByteArray boot = PosixFileOperations().bootTag();
    if (boot.isEmpty())
        GTEST_SKIP() << "this machine tells no boot id";
    boot[0] = boot[0] == '0' ? '1' : '0';
    FolderFixture::writeTo(folder.pathOf("sub"), ".IMG_1.JPG.velnix-" + boot + "-99999-0", "photo");
    openSubfolder(1); // sub
    EXPECT_TRUE(listed().contains("IMG_1.JPG"));
    EXPECT_EQ(snapshotOf(folder.pathOf("sub")),
              (Snapshot { { "IMG_1.JPG", "photo" }, { "inner.txt", "i" } }));
}

TEST_F(LeftoversTest, AJournalOfAnotherFolderIsKept)
{
    leaveBehind(folder.pathOf("sub2"));
    openSubfolder(1); // sub
    waitForListing();
    EXPECT_EQ(journals.names(), QList<QByteArray> { "1-0-99999.journal" });
    EXPECT_TRUE(folder.exists("sub2/.IMG_1.JPG.velnix-99999-0"));
}

// A folder on a share: what a batch of another boot left may be another
// machine's batch in the middle of its work.
class SharedFolder : public PosixFileOperations
{
public:
    using PosixFileOperations::PosixFileOperations;
    FolderPlace placeOf(int folder) override
    {
        FolderPlace place = PosixFileOperations::placeOf(folder);
        place.shared = true;
        return place;
    }
};

class ShareLeftoversTest : public Form1Test
{
protected:
    // What the user has put right goes to a trash of the test's own.
    ShareLeftoversTest() : m_dataHome(qgetenv("XDG_DATA_HOME"))
    {
        operations = std::make_shared<SharedFolder>(journals.path());
        qputenv("XDG_DATA_HOME", data.path());
    }
    ~ShareLeftoversTest() override { qputenv("XDG_DATA_HOME", m_dataHome); }

    FolderFixture journals;
    FolderFixture data;

private:
    const QByteArray m_dataHome;
};

TEST_F(ShareLeftoversTest, WhatAnotherBootLeftIsToldAndPutRightOnlyWhenTheUserSaysSo)
{
    QByteArray boot = PosixFileOperations().bootTag();
    if (boot.isEmpty())
        GTEST_SKIP() << "this machine tells no boot id";
    boot[0] = boot[0] == '0' ? '1' : '0';
    const QByteArray temporary = ".IMG_1.JPG.velnix-" + boot + "-99999-0";
    const QByteArray part = ".copy.jpg.velnix-" + boot + "-99999-1.part";
    FolderFixture::writeTo(folder.pathOf("sub"), temporary, "photo");
    FolderFixture::writeTo(folder.pathOf("sub"), part, "being written");
    const Snapshot before = snapshotOf(folder.pathOf("sub"));
    openSubfolder(1); // sub
    waitForListing();
    EXPECT_EQ(snapshotOf(folder.pathOf("sub")), before) << "nothing is touched unasked";
    QLabel *notice = control<QLabel>(QStringLiteral("leftoversNotice"));
    QPushButton *putRight = control<QPushButton>(QStringLiteral("putLeftoversRight"));
    EXPECT_TRUE(notice->isVisible());
    EXPECT_TRUE(notice->text().contains(u"2 個"_s)) << notice->text().toStdString();
    ASSERT_TRUE(putRight->isVisible());

    QTest::mouseClick(putRight, Qt::LeftButton);
    waitForListing();
    EXPECT_EQ(snapshotOf(folder.pathOf("sub")),
              (Snapshot { { "IMG_1.JPG", "photo" }, { "inner.txt", "i" } }));
    EXPECT_TRUE(listed().contains("IMG_1.JPG"));
    EXPECT_FALSE(notice->isVisible());
    EXPECT_FALSE(putRight->isVisible());
    EXPECT_EQ(snapshotOf(data.pathOf("Trash/files")), (Snapshot { { part, "being written" } }))
            << "what was being written is in the trash, not gone";
}

} // namespace
