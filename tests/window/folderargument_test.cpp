// The window opened on a path given to the program, as its command line does.

#include "folderargument.h"
#include "foldertreemodel.h"
#include "form1fixture.h"
#include "pathtext.h"

#include <QMessageBox>
#include <QSignalSpy>

#include <cerrno>

using namespace Qt::StringLiterals;

namespace {

struct ArgumentCase
{
    const char *name;
    QByteArray given; // below the fixture's folder, or relative to it with "./"
    QByteArray opens; // below the fixture's folder
    QList<QByteArray> listed;
};

void PrintTo(const ArgumentCase &argument, std::ostream *out)
{
    *out << argument.name;
}

class FolderGiven : public Form1Test, public testing::WithParamInterface<ArgumentCase>
{
protected:
    void SetUp() override
    {
        // The window starts in the fixture's folder; the folders given lie
        // in "given", which the tree has not read yet.
        Form1Test::SetUp();
        folder.makeFolder("given");
        folder.makeFolder("given/deep");
        folder.makeFolder("given/deep/caf\xe9");
        folder.makeFolder("given/deep/caf\xef\xbf\xbd"); // decodes as the one above usually does
        FolderFixture::writeTo(folder.pathOf("given/deep"), "photo.jpg");
        FolderFixture::writeTo(folder.pathOf("given/deep/caf\xe9"), "latin1.txt", "l");
        FolderFixture::writeTo(folder.pathOf("given/deep/caf\xef\xbf\xbd"), "other.txt");
    }

    QByteArray pathGiven(const QByteArray &given) const
    {
        return given.startsWith("./") ? given : folder.pathOf(given);
    }
    // Opens it as the program does with its command-line argument.
    int open(const QByteArray &path)
    {
        const FolderArgument argument = folderArgument(path);
        if (argument.error != 0)
            return argument.error;
        QSignalSpy notOpened(form.get(), &Form1::folderNotOpened);
        openFolder(pathBytes(argument.folder));
        return notOpened.isEmpty() ? 0 : -1;
    }
    const FolderTreeModel *tree() const
    {
        return static_cast<const FolderTreeModel *>(dir()->model());
    }
};

TEST_P(FolderGiven, OpensItMarkedInTheTreeWithItsFiles)
{
    const ArgumentCase &c = GetParam();
    ASSERT_EQ(open(pathGiven(c.given)), 0);

    const QByteArray expected = folder.pathOf(c.opens);
    EXPECT_EQ(pathBytes(dir()->path()), expected);
    EXPECT_EQ(pathBytes(tree()->openPath()), expected);
    const QModelIndex current = dir()->currentIndex();
    EXPECT_EQ(pathBytes(tree()->pathOf(current)), expected);
    EXPECT_TRUE(current.data(Qt::FontRole).value<QFont>().bold()) << "drawn as the open folder";
    for (QModelIndex up = current.parent(); up.isValid(); up = up.parent())
        EXPECT_TRUE(dir()->isExpanded(up)) << tree()->pathOf(up).toStdString();
    EXPECT_EQ(drive()->drive(), volumeRootOf(dir()->path(), drive()->rootPaths()));
    EXPECT_EQ(listed(), c.listed);
}

INSTANTIATE_TEST_SUITE_P(
        Paths, FolderGiven,
        testing::Values(
                ArgumentCase { "folder", "given/deep", "given/deep", { "photo.jpg" } },
                ArgumentCase { "trailing_slash", "given/deep/", "given/deep", { "photo.jpg" } },
                ArgumentCase { "file", "given/deep/photo.jpg", "given/deep", { "photo.jpg" } },
                ArgumentCase { "relative", "./given/deep", "given/deep", { "photo.jpg" } },
                ArgumentCase {
                        "not_utf8", "given/deep/caf\xe9", "given/deep/caf\xe9", { "latin1.txt" } },
                ArgumentCase { "file_in_not_utf8",
                               "given/deep/caf\xe9/latin1.txt",
                               "given/deep/caf\xe9",
                               { "latin1.txt" } },
                ArgumentCase { "replacement_character",
                               "given/deep/caf\xef\xbf\xbd",
                               "given/deep/caf\xef\xbf\xbd",
                               { "other.txt" } }),
        [](const auto &info) { return std::string(info.param.name); });

TEST_F(FolderGiven, ANotUtf8FolderTakesItsBatch)
{
    ASSERT_EQ(open(folder.pathOf("given/deep/caf\xe9")), 0);
    retype(text(0), u"latin1"_s);
    retype(text(1), u"renamed"_s);
    press(0);
    EXPECT_EQ(snapshotOf(folder.pathOf("given/deep/caf\xe9")),
              (Snapshot { { "renamed.txt", "l" } }));
    EXPECT_EQ(listed(), QList<QByteArray> { "renamed.txt" });
    EXPECT_EQ(namesIn(folder.pathOf("given/deep/caf\xef\xbf\xbd")),
              QList<QByteArray> { "other.txt" });
}

// A folder given on a share that answers late does not take the window
// from the folder the user opened meanwhile.
TEST_F(FolderGiven, ALateAnswerGivesWayToTheUsersChoice)
{
    dir()->setFocus();
    keyAndWait(dir(), Qt::Key_Right); // the start folder's subfolders show
    doubleClick(tree()->knownIndexForPath(QFile::decodeName(folder.pathOf("sub"))));
    ASSERT_EQ(dir()->path(), QFile::decodeName(folder.pathOf("sub")));
    form->openGivenFolder(QFile::decodeName(folder.pathOf("given/deep")));
    waitForListing();
    EXPECT_EQ(dir()->path(), QFile::decodeName(folder.pathOf("sub")));
    EXPECT_EQ(listed(), QList<QByteArray> { "inner.txt" });
}

TEST_F(FolderGiven, APathThatCannotBeOpenedLeavesTheStartFolder)
{
    EXPECT_EQ(open(folder.pathOf("missing")), ENOENT);
    EXPECT_EQ(open(folder.pathOf("memo_a.txt/inside")), ENOTDIR);
    EXPECT_EQ(open(""), ENOENT);
    // What can be opened instead: the nearest folder above.
    EXPECT_EQ(folderArgument(folder.pathOf("missing/deeper/")).nearest,
              QFile::decodeName(folder.path()));
    EXPECT_EQ(folderArgument(folder.pathOf("memo_a.txt/inside")).nearest,
              QFile::decodeName(folder.path()));
    EXPECT_EQ(folderArgument(folder.pathOf("sub/../sub/./missing")).nearest,
              QFile::decodeName(folder.pathOf("sub")))
            << "told as the tree shows it";

    EXPECT_EQ(dir()->path(), QFile::decodeName(folder.path()));
    EXPECT_EQ(tree()->openPath(), dir()->path());
    EXPECT_EQ(listed(), (QList<QByteArray> { "memo_a.txt", "memo_b.txt", "photo.jpg" }));
}

// Started from a file manager, nobody reads the standard error: the window
// says that the path cannot be opened, and opens the nearest folder above.
TEST_F(FolderGiven, APathThatCannotBeOpenedIsToldInTheWindow)
{
    const QByteArray missing = folder.pathOf("given/missing/deeper");
    form->openGivenPath(missing);
    QMessageBox *told = nullptr;
    EXPECT_TRUE(QTest::qWaitFor([&] {
        told = form->findChild<QMessageBox *>(u"givenPathNotOpened"_s);
        return told && told->isVisible();
    }));
    ASSERT_TRUE(told);
    EXPECT_EQ(told->text(),
              u"「%1」を開けません（ファイルまたはフォルダが見つかりません）。\n"
              u"代わりに、その上にある「%2」を開きます。"_s.arg(
                      QFile::decodeName(missing), QFile::decodeName(folder.pathOf("given"))));
    EXPECT_TRUE(QTest::qWaitFor(
            [&] { return dir()->path() == QFile::decodeName(folder.pathOf("given")); }));
    waitForListing();
    EXPECT_TRUE(listed().isEmpty()) << "given holds a folder only";
    QTest::keyClick(told, Qt::Key_Return);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !form->findChild<QMessageBox *>(); }));
}

} // namespace
