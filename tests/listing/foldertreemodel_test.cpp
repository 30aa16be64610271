/*
 * Checks a tree model of folders against real ones in a temporary folder, while Qt's model tester
 * follows the changes it signals. Reads run on threads, so a test asks for children with
 * fetchMore() or refreshChildren(), lets settle() run the event loop until no read is left, and
 * then looks at the rows. find() goes another way: it reads the levels still missing itself and
 * hands them to the model. The tester's complaints pass through Qt's message handler into one
 * shared list, which must be empty when a test ends.
 */
#include "asuser.h"
#include "folderfixture.h"
#include "foldertreemodel.h"
#include "folderway.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QFile>
#include <QFont>
#include <QPixmap>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Global because a Qt message handler is a plain function with no object to keep state in. SetUp()
// empties it, so complaints don't carry over from one test to the next.
QStringList failures;

// The model tester's complaints, gathered for the test to show.
void gatherFailures(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type != QtDebugMsg && qstrcmp(context.category, "qt.modeltest") == 0)
        failures.append(message);
}

// Icons from two calls have different cache keys, by which the tests tell the open icon from the
// closed one.
QIcon iconOfColour(Qt::GlobalColor colour)
{
    QPixmap pixmap(4, 4);
    pixmap.fill(colour);
    return QIcon(pixmap);
}

// A volume's tree rooted at a temporary folder:
//   a/deep/  b9/  b10/  .hidden/  file.txt
// watched by Qt's model tester after every change.
class FolderTreeModelTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ::chmod(folder.path().constData(), 0755); // for the ordinary user below
        folder.makeFolder("a");
        FolderFixture::writeTo(folder.pathOf("a"), "inner.txt");
        ::mkdir(folder.pathOf("a/deep").constData(), 0755);
        folder.makeFolder("b9");
        folder.makeFolder("b10");
        folder.makeFolder(".hidden");
        folder.write("file.txt");
        failures.clear();
        // Installed before the tester is built, so that complaints from its very first checks are
        // gathered too.
        previousHandler = qInstallMessageHandler(gatherFailures);
        tester = std::make_unique<QAbstractItemModelTester>(
                &model, QAbstractItemModelTester::FailureReportingMode::Warning);
        // The tester would fetch subfolders itself from inside its handler
        // of the reset, before it counts the reset as over, and then take
        // the rows read for rows inserted during the reset. The tests fetch
        // them as the view does, and the tester checks each insertion.
        tester->setUseFetchMore(false);
        // Comes last, so that the tester is already listening when the root is set.
        model.setRootPath(root);
    }
    void TearDown() override
    {
        // The tester goes while its handler is still in place; the handler is put back before the
        // list is judged, so a failure prints as usual.
        tester.reset();
        qInstallMessageHandler(previousHandler);
        EXPECT_TRUE(failures.isEmpty()) << failures.join(u'\n').toStdString();
    }

    QString pathOf(const char *name) const { return QFile::decodeName(folder.pathOf(name)); }
    // Shows the rows the model holds now and fetches nothing, so after a fetch or refresh it needs
    // settle() first.
    QStringList namesUnder(const QModelIndex &parent) const
    {
        QStringList names;
        for (int row = 0; row < model.rowCount(parent); ++row)
            names.append(model.index(row, 0, parent).data().toString());
        return names;
    }
    QModelIndex rootIndex() const { return model.index(0, 0); }
    // A folder's item, its way read as the window reads it before opening it.
    QModelIndex find(const QString &path)
    {
        // The innermost call runs first: the model tells what it has not read between the root and
        // the path, that much is read here, and the model finds the item from the answer. No
        // settle() is needed, and the index is invalid where the path leads to no folder below the
        // root.
        return model.indexForPath(readFolderWay(path, model.unreadOnTheWay(root, path)));
    }
    // Reads run on threads: until every answer is taken in.
    void settle()
    {
        // qWaitFor() keeps the event loop running, which a plain sleep would not, and gives up
        // after ten seconds.
        EXPECT_TRUE(QTest::qWaitFor([this] { return !model.isReading(); }, 10000));
    }

    // The order of these members counts: root is taken from folder, the model is built from both
    // icons, and the tester points at the model and so must not outlive it.
    FolderFixture folder;
    const QString root = QFile::decodeName(folder.path());
    const QIcon closedIcon = iconOfColour(Qt::yellow);
    const QIcon openIcon = iconOfColour(Qt::blue);
    FolderTreeModel model { closedIcon, openIcon };
    std::unique_ptr<QAbstractItemModelTester> tester;
    QtMessageHandler previousHandler = nullptr;
};

TEST_F(FolderTreeModelTest, ReadsSubfoldersWhenFirstAskedForInTheOrderShown)
{
    ASSERT_EQ(model.rowCount(), 1);
    EXPECT_EQ(rootIndex().data().toString(), root);
    EXPECT_TRUE(model.hasChildren(rootIndex()));
    if (model.canFetchMore(rootIndex()))
        model.fetchMore(rootIndex());
    EXPECT_FALSE(model.canFetchMore(rootIndex())) << "asked once, while the read is in hand";
    settle();
    EXPECT_FALSE(model.canFetchMore(rootIndex()));
    // Digits count as numbers, so b9 comes before b10; the hidden folder and the file are left
    // out.
    EXPECT_EQ(namesUnder(rootIndex()), (QStringList { u"a"_s, u"b9"_s, u"b10"_s }));
}

TEST_F(FolderTreeModelTest, FindsFoldersByPathReadingTheWay)
{
    const QModelIndex deep = find(pathOf("a/deep"));
    ASSERT_TRUE(deep.isValid());
    EXPECT_EQ(model.pathOf(deep), pathOf("a/deep"));
    EXPECT_EQ(model.pathOf(deep.parent()), pathOf("a"));
    EXPECT_EQ(model.knownIndexForPath(pathOf("a/deep")), deep);

    // A hidden folder asked for by its path comes after the listed ones.
    const QModelIndex hidden = find(pathOf(".hidden"));
    ASSERT_TRUE(hidden.isValid());
    // Rows 0 to 2 are a, b9 and b10.
    EXPECT_EQ(hidden.row(), 3);

    // A missing folder, a file and a path outside the root all give the same answer, an invalid
    // index.
    EXPECT_FALSE(find(pathOf("missing")).isValid());
    EXPECT_FALSE(find(pathOf("file.txt")).isValid());
    EXPECT_FALSE(find(u"/elsewhere"_s).isValid());
    EXPECT_FALSE(model.knownIndexForPath(pathOf("b9/never-read")).isValid());
}

TEST_F(FolderTreeModelTest, RefreshKeepsTheItemsOfFoldersStillThere)
{
    // Persistent indexes follow their rows as others come and go, and turn invalid when their own
    // row is removed. They show whether a refresh kept an item or merely made a new one of the
    // same name.
    const QPersistentModelIndex b10 = find(pathOf("b10"));
    const QPersistentModelIndex b9 = find(pathOf("b9"));
    const QPersistentModelIndex hidden = find(pathOf(".hidden"));
    folder.makeFolder("b1");
    folder.makeFolder("c");
    ASSERT_EQ(::rmdir(folder.pathOf("b9").constData()), 0);

    model.refreshChildren(rootIndex());
    settle();
    // The new b1 and c take their sorted places, while .hidden, once asked for, stays behind the
    // listed folders.
    EXPECT_EQ(namesUnder(rootIndex()),
              (QStringList { u"a"_s, u"b1"_s, u"b10"_s, u"c"_s, u".hidden"_s }));
    EXPECT_FALSE(b9.isValid());
    ASSERT_TRUE(b10.isValid());
    EXPECT_EQ(model.pathOf(b10), pathOf("b10"));
    EXPECT_TRUE(hidden.isValid()) << "kept while it exists";

    ASSERT_EQ(::rmdir(folder.pathOf(".hidden").constData()), 0);
    model.refreshChildren(rootIndex());
    settle();
    EXPECT_FALSE(hidden.isValid());
}

TEST_F(FolderTreeModelTest, AFolderThatCanNoLongerBeOpenedIsGreyedAndLosesItsSubfolders)
{
    const QPersistentModelIndex a = find(pathOf("a"));
    // Gives a a row of its own to lose: without it, the row count of 0 below would prove nothing.
    ASSERT_TRUE(find(pathOf("a/deep")).isValid());
    ::chmod(folder.pathOf("a").constData(), 0700);
    {
        const AsUser user;
        if (!user.isUser())
            GTEST_SKIP() << "needs an ordinary user, as root cannot be refused";
        // Refreshing the parent is enough to change the state of a. The wait stays inside this
        // scope, so that the read is over before user is destroyed.
        model.refreshChildren(rootIndex());
        settle();
    }
    ASSERT_TRUE(a.isValid());
    EXPECT_FALSE(model.flags(a) & Qt::ItemIsEnabled);
    EXPECT_FALSE(model.hasChildren(a));
    EXPECT_EQ(model.rowCount(a), 0);
    EXPECT_FALSE(a.data(Qt::ToolTipRole).toString().isEmpty()) << "says why";

    ::chmod(folder.pathOf("a").constData(), 0755);
    model.refreshChildren(rootIndex());
    settle();
    // Still the same item: a has stayed valid through both refreshes, and only its state has
    // changed.
    EXPECT_TRUE(model.flags(a) & Qt::ItemIsEnabled);
    EXPECT_TRUE(model.hasChildren(a));
    EXPECT_TRUE(a.data(Qt::ToolTipRole).isNull());
}

TEST_F(FolderTreeModelTest, ForgottenSubfoldersAreReadAgain)
{
    const QModelIndex a = find(pathOf("a"));
    // Reads the subfolders of a before "new" is made, so that "new" can appear only through a
    // second read.
    ASSERT_TRUE(find(pathOf("a/deep")).isValid());
    ::mkdir(folder.pathOf("a/new").constData(), 0755);
    // Empties the item and makes it fetchable again. The plain index a stays usable, as only rows
    // beneath it go.
    model.forgetChildren(a);
    EXPECT_EQ(model.rowCount(a), 0);
    ASSERT_TRUE(model.canFetchMore(a));
    model.fetchMore(a);
    settle();
    EXPECT_EQ(namesUnder(a), (QStringList { u"deep"_s, u"new"_s }));
}

TEST_F(FolderTreeModelTest, TheOpenFolderIsBoldAndOpenAsAreTheFoldersAboveIt)
{
    const QModelIndex deep = find(pathOf("a/deep"));
    const QModelIndex b9 = find(pathOf("b9"));
    model.setOpenPath(pathOf("a/deep"));
    const auto iconOf = [](const QModelIndex &index) {
        // QIcon has no equality operator, but copies of one icon share its cache key.
        return index.data(Qt::DecorationRole).value<QIcon>().cacheKey();
    };
    EXPECT_TRUE(deep.data(Qt::FontRole).value<QFont>().bold());
    EXPECT_FALSE(deep.parent().data(Qt::FontRole).value<QFont>().bold());
    // The open folder and the two above it, up to the root, have the open icon; b9 lies off that
    // way and keeps the closed one.
    for (const QModelIndex &open : { deep, deep.parent(), rootIndex() })
        EXPECT_EQ(iconOf(open), openIcon.cacheKey()) << model.pathOf(open).toStdString();
    EXPECT_EQ(iconOf(b9), closedIcon.cacheKey());

    // An empty path means that no folder is open, which takes back both the icon and the bold
    // font.
    model.setOpenPath({});
    EXPECT_EQ(iconOf(deep), closedIcon.cacheKey());
    EXPECT_FALSE(deep.data(Qt::FontRole).value<QFont>().bold());
}

TEST_F(FolderTreeModelTest, ANewRootDropsTheOldTree)
{
    const QPersistentModelIndex deep = find(pathOf("a/deep"));
    model.setRootPath(pathOf("a"));
    EXPECT_FALSE(deep.isValid());
    EXPECT_EQ(model.rootPath(), pathOf("a"));
    // The same folder is found again under the new root, now one level below it instead of two.
    EXPECT_EQ(model.pathOf(find(pathOf("a/deep"))), pathOf("a/deep"));
}

} // namespace
