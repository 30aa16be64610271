// The window as people use it: which folder is open, keys on buttons, where
// a new list starts, deep folders, folders that cannot be opened, odd names,
// and a pattern box that never reads the folder.

#include "asuser.h"
#include "foldertreemodel.h"
#include "form1fixture.h"

#include <QHeaderView>
#include <QScrollBar>
#include <QStyle>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

// Adds readers for the folder tree to the window fixture. They ask the model for the icon and font
// it hands out for a row, so a test can check how a folder is marked without grabbing pixels.
class WindowUseTest : public Form1Test
{
protected:
    // The cast is unchecked: it holds only while the view's model is the FolderTreeModel itself. A
    // proxy model put in between would make every helper below undefined behaviour.
    FolderTreeModel *tree() const { return static_cast<FolderTreeModel *>(dir()->model()); }
    QModelIndex treeIndex(const QByteArray &path) const
    {
        return tree()->knownIndexForPath(QFile::decodeName(path));
    }
    // QIcon has no comparison of its own, so icons are compared as images. This and standardIcon
    // must ask for the same size, 16, or equal icons would differ.
    static QImage iconOf(const QModelIndex &index)
    {
        return index.data(Qt::DecorationRole).value<QIcon>().pixmap(16).toImage();
    }
    static QImage standardIcon(QStyle::StandardPixmap which)
    {
        return QApplication::style()->standardIcon(which).pixmap(16).toImage();
    }
    static bool isBold(const QModelIndex &index)
    {
        return index.data(Qt::FontRole).value<QFont>().bold();
    }
};

TEST_F(WindowUseTest, TheOpenFolderIsMarkedApartFromTheHighlight)
{
    const QImage open = standardIcon(QStyle::SP_DirOpenIcon);
    const QImage closed = standardIcon(QStyle::SP_DirIcon);
    ASSERT_NE(open, closed) << "the style draws open and closed folders alike";

    openSubfolder(1); // sub
    const QByteArray sub = folder.pathOf("sub");
    EXPECT_EQ(dir()->toolTip(), QFile::decodeName(sub));
    EXPECT_EQ(dir()->accessibleDescription(), QFile::decodeName(sub));

    // Up to the parent with the keys, only highlighted: the list and the
    // marks stay on sub.
    QTest::keyClick(dir(), Qt::Key_Up);
    const QModelIndex parent = treeIndex(folder.path());
    ASSERT_EQ(dir()->currentIndex(), parent);
    EXPECT_EQ(dir()->path(), QFile::decodeName(sub));
    EXPECT_TRUE(isBold(treeIndex(sub)));
    EXPECT_FALSE(isBold(parent)) << "the highlight is not the open folder";
    EXPECT_EQ(iconOf(treeIndex(sub)), open);
    // Each folder from the parent up to the top of the tree leads to sub, so all of them carry the
    // open icon. Bold is narrower: it marks sub and not its parent, which is what tells the two
    // apart.
    for (QModelIndex above = parent; above.isValid(); above = above.parent())
        EXPECT_EQ(iconOf(above), open) << above.data().toString().toStdString();
    EXPECT_EQ(iconOf(treeIndex(folder.pathOf("sub2"))), closed);

    // Opening the parent moves the marks.
    keyAndWait(dir(), Qt::Key_Return);
    EXPECT_TRUE(isBold(parent));
    EXPECT_FALSE(isBold(treeIndex(sub)));
    EXPECT_EQ(iconOf(treeIndex(sub)), closed);
    EXPECT_EQ(dir()->toolTip(), QFile::decodeName(folder.path()));
}

TEST_F(WindowUseTest, EnterOnTheOpenExpandedFolderKeepsItExpanded)
{
    dir()->setFocus();
    keyAndWait(dir(), Qt::Key_Right);
    const QModelIndex open = dir()->currentIndex();
    ASSERT_TRUE(dir()->isExpanded(open));
    // Made on disk after the tree was expanded, so the rows read by then are only sub and sub2.
    folder.makeFolder("sub3");
    keyAndWait(dir(), Qt::Key_Return);
    // The current index is asked for again, since a plain QModelIndex need not survive the rows
    // being read anew.
    EXPECT_TRUE(dir()->isExpanded(dir()->currentIndex()));
    EXPECT_EQ(dir()->path(), QFile::decodeName(folder.path()));
    // Two rows from the first reading plus sub3 make 3; a tree that had merely stayed expanded
    // would still say 2.
    EXPECT_EQ(tree()->rowCount(dir()->currentIndex()), 3) << "read afresh on the way";
}

TEST_F(WindowUseTest, EnterOnAFocusedButtonPressesItAsSpaceDoes)
{
    // Field 2 holds the pattern, field 0 the text to search for and field 1 its replacement.
    // Button 0 renames and button 1 copies, so memo_a.txt becomes note_a.txt here, and the next
    // step adds copy_a.txt beside it.
    retype(text(2), u"*.txt"_s);
    retype(text(0), u"memo"_s);
    retype(text(1), u"note"_s);
    button(0)->setFocus();
    QTest::keyClick(button(0), Qt::Key_Return);
    waitForBatch(form.get());
    EXPECT_EQ(listed(), (QList<QByteArray> { "note_a.txt", "note_b.txt" }));

    retype(text(0), u"note"_s);
    retype(text(1), u"copy"_s);
    button(1)->setFocus();
    // The Enter of the number pad arrives as Key_Enter with KeypadModifier set. The rule against
    // modifiers further down therefore has to let this one through.
    QTest::keyClick(button(1), Qt::Key_Enter, Qt::KeypadModifier);
    waitForBatch(form.get());
    EXPECT_EQ(listed(),
              (QList<QByteArray> { "copy_a.txt", "copy_b.txt", "note_a.txt", "note_b.txt" }));

    retype(text(0), u"copy"_s);
    retype(text(1), u"space"_s);
    button(0)->setFocus();
    QTest::keyClick(button(0), Qt::Key_Space);
    waitForBatch(form.get());
    EXPECT_TRUE(folder.exists("space_a.txt")) << "Space still works";

    // Enter with a modifier is not a press.
    retype(text(0), u"space"_s);
    retype(text(1), u"ctrl"_s);
    button(0)->setFocus();
    QTest::keyClick(button(0), Qt::Key_Return, Qt::ControlModifier);
    // Waits although no batch should run: one started by mistake would otherwise still be under
    // way when the name is checked. It would have turned space_a.txt into ctrl_a.txt.
    waitForBatch(form.get());
    EXPECT_TRUE(folder.exists("space_a.txt"));
}

TEST_F(WindowUseTest, ADifferentFolderStartsAtTheTopAndAReReadKeepsThePlace)
{
    folder.makeFolder("many1");
    folder.makeFolder("many2");
    // Both folders get the same 200 names. A list that kept its place by row or by name would then
    // keep it in many2 too, and only a real reset on the change of folder passes.
    for (int i = 0; i < 200; ++i) {
        const QByteArray name = "file" + QByteArray::number(i) + ".txt";
        FolderFixture::writeTo(folder.pathOf("many1"), name);
        FolderFixture::writeTo(folder.pathOf("many2"), name);
    }
    // Subfolders are picked by position. In name order many1 and many2 come before sub, so the
    // number that means sub in other tests means many1 here, and the assertion below guards that.
    openSubfolder(1); // many1
    ASSERT_EQ(dir()->path(), QFile::decodeName(folder.pathOf("many1")));
    waitForListing();
    files()->setFocus();
    // The list has to be away from the top first; at 0 both later checks of the scroll bar would
    // hold without proving anything.
    QTest::keyClick(files(), Qt::Key_End);
    const int scrolled = files()->verticalScrollBar()->value();
    ASSERT_GT(scrolled, 0);

    // A batch that changes nothing still reads the folder again.
    retype(text(0), u"nothing-matches"_s);
    press(0);
    EXPECT_EQ(files()->verticalScrollBar()->value(), scrolled);

    dir()->setFocus();
    QTest::keyClick(dir(), Qt::Key_Down);
    keyAndWait(dir(), Qt::Key_Return); // many2
    ASSERT_EQ(dir()->path(), QFile::decodeName(folder.pathOf("many2")));
    waitForListing();
    EXPECT_EQ(files()->verticalScrollBar()->value(), 0);
    EXPECT_EQ(files()->indexAt(QPoint(2, 2)).row(), 0) << "the first name shows";
}

TEST_F(WindowUseTest, DeepFolderNamesCanBeReadInFull)
{
    QByteArray path = folder.path();
    for (int level = 1; level <= 10; ++level) {
        // Gives 01_folder_name to 09_folder_name and then 00_folder_name for level 10. The
        // remainder keeps each name at 14 characters, so the indentation alone pushes deeper
        // levels to the right.
        path += "/0" + QByteArray::number(level % 10) + "_folder_name";
        ASSERT_EQ(::mkdir(path.constData(), 0755), 0);
    }
    openFolder(path);
    ASSERT_EQ(dir()->path(), QFile::decodeName(path));
    const QModelIndex deepest = dir()->currentIndex();
    // visualRect answers in viewport coordinates, so a left edge of at least 0 and a right edge
    // within the viewport's width mean that the row is in view sideways, not merely that it
    // exists.
    const QRect shown = dir()->visualRect(deepest);
    const int textWidth = dir()->fontMetrics().horizontalAdvance(deepest.data().toString());
    EXPECT_GT(dir()->horizontalScrollBar()->maximum(), 0) << "the tree scrolls sideways";
    EXPECT_GE(shown.width(), textWidth) << "the name is not cut";
    EXPECT_GE(shown.left(), 0);
    EXPECT_LE(shown.right(), dir()->viewport()->width()) << "scrolled to the open folder";

    // Scrolled back to the left, the top of the tree shows again.
    dir()->horizontalScrollBar()->setValue(0);
    EXPECT_GE(dir()->visualRect(treeIndex(folder.path())).left(), 0);
}

// Mode 0 on sub2 does not stop root, so the checks act as an ordinary user. That user must be able
// to pass through the folder and sub, which is why both are first set to 0755.
TEST_F(WindowUseTest, AFolderTheUserMayNotOpenIsGreyedWithoutExpandArrow)
{
    ::chmod(folder.path().constData(), 0755);
    ::chmod(folder.pathOf("sub").constData(), 0755);
    ::chmod(folder.pathOf("sub2").constData(), 0);
    dir()->setFocus();
    // Expanded before the change of user, so the tree first reads the subfolders with the rights
    // the test started with. Only the Return further down can teach it that sub2 is locked.
    keyAndWait(dir(), Qt::Key_Right);
    {
        const AsUser user;
        if (!user.isUser()) {
            ::chmod(folder.pathOf("sub2").constData(), 0755);
            GTEST_SKIP() << "cannot act as an ordinary user here (root opens every folder)";
        }
        // Opened again, the tree learns what this user may open.
        keyAndWait(dir(), Qt::Key_Return);
        const QModelIndex locked = treeIndex(folder.pathOf("sub2"));
        ASSERT_TRUE(locked.isValid());
        EXPECT_FALSE(locked.flags() & Qt::ItemIsEnabled) << "greyed";
        EXPECT_EQ(locked.data(Qt::ToolTipRole).toString(), u"このフォルダを開く権限がありません"_s);
        EXPECT_FALSE(tree()->hasChildren(locked)) << "no expand arrow";
        EXPECT_TRUE(treeIndex(folder.pathOf("sub")).flags() & Qt::ItemIsEnabled);

        doubleClick(locked);
        EXPECT_EQ(dir()->path(), QFile::decodeName(folder.path()));
        // The same double click does open sub. The path left unchanged just above is therefore due
        // to the lock and not to a click that missed.
        doubleClick(treeIndex(folder.pathOf("sub")));
        EXPECT_EQ(dir()->path(), QFile::decodeName(folder.pathOf("sub")));
        EXPECT_EQ(listed(), QList<QByteArray> { "inner.txt" });
    }
    ::chmod(folder.pathOf("sub2").constData(), 0755);
}

TEST_F(WindowUseTest, AFolderWhoseNameIsNotTextOpensLikeAnyOther)
{
    // 0x83 cannot begin a UTF-8 character, so this name is not valid UTF-8 and would be damaged by
    // a plain trip through QString.
    const QByteArray name = "old\x83\x74\x83\x48\x83\x8b\x83\x5f"; // Shift_JIS
    folder.makeFolder(name);
    FolderFixture::writeTo(folder.pathOf(name), "photo.jpg", "p");
    dir()->setFocus();
    keyAndWait(dir(), Qt::Key_Right);
    // Found by position instead of through treeIndex, which decodes the path and would lose the
    // odd bytes. The name sorts before sub and sub2, so it is row 0.
    const QModelIndex index = dir()->model()->index(0, 0, dir()->currentIndex());
    ASSERT_TRUE(index.data().toString().startsWith(u"old\\x83"_s));
    EXPECT_TRUE(index.flags() & Qt::ItemIsEnabled);
    EXPECT_FALSE(index.data(Qt::ToolTipRole).isValid()) << "a folder that opens needs no word";
    doubleClick(index);
    // Listing photo.jpg takes the true bytes of the folder name: the escaped text seen in the tree
    // names nothing on disk.
    EXPECT_EQ(listed(), QList<QByteArray> { "photo.jpg" });
}

TEST_F(WindowUseTest, OddNamesShowEveryByteAndKeepThem)
{
    folder.write("line1\nline2.txt", "n");
    folder.write("tab\there.txt", "t");
    // A hex escape swallows every hex digit after it. The n ends this one; a letter from a to f in
    // its place would become part of the number.
    folder.write("bad\xff\xfename.txt", "b");
    folder.makeFolder("dir\nname");
    // The files were written behind the window's back, so the list is told to read again. The tree
    // is expanded only after that, and so meets the new folder in its first reading.
    listing()->reread();
    waitForListing();
    dir()->setFocus();
    keyAndWait(dir(), Qt::Key_Right);

    QStringList shown;
    for (int row = 0; row < files()->model()->rowCount(); ++row)
        shown.append(files()->model()->index(row, 0).data().toString());
    EXPECT_TRUE(shown.contains(u"line1\\nline2.txt"_s)) << shown.join(u" | ").toStdString();
    EXPECT_TRUE(shown.contains(u"tab\\there.txt"_s));
    EXPECT_TRUE(shown.contains(u"bad\\xFF\\xFEname.txt"_s));
    EXPECT_EQ(treeIndex(folder.pathOf("dir\nname")).data().toString(), u"dir\\nname"_s);

    // Renamed through the window, the odd bytes stay as they were.
    retype(text(2), u"*.txt"_s);
    retype(text(0), u".txt"_s);
    retype(text(1), u".text"_s);
    press(0);
    // The name does contain .txt in its readable part, so it is passed over for its bytes and not
    // for lack of a match.
    EXPECT_EQ(folder.read("bad\xff\xfename.txt"), "b") << "a name that is not text is left alone";
    // The name looked up has a real newline in it. Had the rename worked from the shown text, the
    // file would now hold a backslash and an n instead.
    EXPECT_EQ(folder.read("line1\nline2.text"), "n");
}

// How many pixels of a row are drawn in exactly this colour.
int pixelsOf(QAbstractItemView *view, int row, const QColor &colour)
{
    // The grab holds only what the viewport shows, so the row is scrolled into view before
    // anything is measured.
    view->scrollTo(view->model()->index(row, 0));
    const QImage image = view->viewport()->grab().toImage();
    // Cut to the image, so that pixelColor is not asked for points outside it when a row reaches
    // past the edge.
    const QRect rect = view->visualRect(view->model()->index(row, 0)) & image.rect();
    int count = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            count += image.pixelColor(x, y) == colour;
    return count;
}

TEST_F(WindowUseTest, InvisibleAndLineBreakingCharactersAreShownApart)
{
    // The names come in confusable kinds: zerowidth.txt with and without an invisible character, a
    // trailing space, and a real yen sign before u200B. The last imitates an escape, as many
    // Japanese fonts draw the backslash as a yen sign.
    for (const QByteArray &name :
         { QByteArray("zerowidth.txt"), QByteArray("zero\xe2\x80\x8bwidth.txt"),
           QByteArray("cut\xe2\x80\xa8line.txt"), QByteArray("bom\xef\xbb\xbf.txt"),
           QByteArray("space.txt "), QByteArray("yen\xc2\xa5u200B.txt") })
        folder.write(name);
    listing()->reread();
    waitForListing();
    // The second star is needed for the name that ends in a space, which *.txt would not match.
    retype(text(2), u"*.txt*"_s);

    QHash<QString, int> rows;
    for (int row = 0; row < files()->model()->rowCount(); ++row)
        rows.insert(files()->model()->index(row, 0).data().toString(), row);
    for (const QString &shown :
         { u"zerowidth.txt"_s, u"zero\\u200Bwidth.txt"_s, u"cut\\u2028line.txt"_s,
           u"bom\\uFEFF.txt"_s, u"space.txt\\x20"_s, u"yen¥u200B.txt"_s })
        EXPECT_TRUE(rows.contains(shown)) << shown.toStdString();

    // Escapes are framed in the link colour; a real ¥ is drawn as text.
    const QColor escape = files()->palette().color(QPalette::Link);
    // Only exact matches of the colour count and smoothed edges blend into the background, so the
    // test asks for more than 10 pixels and not for a fixed number.
    EXPECT_GT(pixelsOf(files(), rows.value(u"zero\\u200Bwidth.txt"_s), escape), 10);
    EXPECT_GT(pixelsOf(files(), rows.value(u"space.txt\\x20"_s), escape), 10);
    EXPECT_EQ(pixelsOf(files(), rows.value(u"yen¥u200B.txt"_s), escape), 0);
    EXPECT_EQ(pixelsOf(files(), rows.value(u"zerowidth.txt"_s), escape), 0);
    // Row 0 serves as the measure of a single line; a line separator drawn as such would make its
    // row taller.
    const int rowHeight = files()->visualRect(files()->model()->index(0, 0)).height();
    EXPECT_EQ(files()->visualRect(files()->model()->index(rows.value(u"cut\\u2028line.txt"_s), 0))
                      .height(),
              rowHeight)
            << "one line";
}

TEST_F(WindowUseTest, TypingThePatternNeverReadsTheFolder)
{
    const quint64 reads = listing()->folderReads();
    retype(text(2), u"*.txt;*.jpg"_s);
    // Five backspaces take off *.jpg and leave *.txt; so that typing memo* ends in *.txt;memo*.
    // The half-typed patterns on the way must not cause a reading either.
    for (int i = 0; i < 5; ++i)
        QTest::keyClick(text(2), Qt::Key_Backspace);
    QTest::keyClicks(text(2), u"memo*"_s);
    EXPECT_EQ(listed(), (QList<QByteArray> { "memo_a.txt", "memo_b.txt" }));
    EXPECT_EQ(listing()->folderReads(), reads);

    // No name holds zzz, so nothing is renamed and the one extra reading comes from the end of the
    // batch alone.
    retype(text(0), u"zzz"_s);
    press(0);
    EXPECT_EQ(listing()->folderReads(), reads + 1) << "a batch reads it once at its end";
    openSubfolder(1);
    waitForListing();
    // One reading for the batch and one for opening the subfolder make 2.
    EXPECT_EQ(listing()->folderReads(), reads + 2) << "and so does another folder";
}

} // namespace
