#include "batchjournal.h"
#include "form1fixture.h"
#include "posixfileoperations.h"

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
        const QByteArray journal = BatchJournal::encode(
                inFolder, { { PendingStep::Temporary, "IMG_1.JPG", "img_1.jpg", temporary } });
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
    EXPECT_EQ(journals.names(), QList<QByteArray> { "1-0-99999.journal" });
    EXPECT_TRUE(folder.exists("sub2/.IMG_1.JPG.velnix-99999-0"));
}

} // namespace
