/*
 * Drives the whole window with keys and clicks on a real folder, then compares the tree, the list,
 * the buttons' texts and the files on disk. Text box 0 holds the search, 1 the replacement and 2
 * the pattern; button 0 renames and button 1 copies. Both act on the files listed, so the open
 * folder and the pattern together decide what a press touches. The start folder holds memo_a.txt,
 * memo_b.txt and photo.jpg beside the folders sub and sub2, which is where the expected names and
 * counts come from.
 */
#include "foldertreemodel.h"
#include "form1fixture.h"

#include <QAccessible>
#include <QFileInfo>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

TEST_F(Form1Test, StartsWithCaptionsAndTheWorkingFolder)
{
    EXPECT_EQ(form->windowTitle(), u"ファイル名変更 Velnix"_s);
    EXPECT_FALSE(form->windowIcon().isNull());
    EXPECT_EQ(button(0)->text(), u"リネーム"_s);
    EXPECT_EQ(button(1)->text(), u"コピー"_s);
    EXPECT_EQ(control<QLabel>(u"Label1(0)"_s)->text(), u"変更前"_s);
    EXPECT_EQ(control<QLabel>(u"Label1(1)"_s)->text(), u"変更後"_s);
    EXPECT_EQ(control<QLabel>(u"Label1(2)"_s)->text(), u"→"_s);
    EXPECT_EQ(text(0)->text(), QString());
    EXPECT_EQ(text(1)->text(), QString());
    EXPECT_EQ(text(2)->text(), u"*.*"_s);
    EXPECT_EQ(text(0)->font().pointSize(), 12);
    EXPECT_EQ(text(0)->accessibleName(), u"変更前"_s);

    EXPECT_EQ(dir()->path(), QFile::decodeName(folder.path()));
    // The subfolders sub and sub2 belong to the tree and do not appear here.
    EXPECT_EQ(listed(), (QList<QByteArray> { "memo_a.txt", "memo_b.txt", "photo.jpg" }));
    EXPECT_FALSE(drive()->drive().isEmpty());
}

TEST_F(Form1Test, HasAFixedSizeAndTheLaidOutGeometry)
{
    EXPECT_EQ(form->minimumSize(), form->maximumSize());
    EXPECT_FALSE(form->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(form->windowFlags() & Qt::WindowMinimizeButtonHint);
    const int dpi = form->logicalDpiX();
    // A twip is 1/1440 inch. At 96 dpi the width 7935 gives 7935 * 96 / 1440 = 529 pixels; the
    // integer division drops any fraction, so the layout must round the same way to match.
    const auto px = [dpi](int twips) { return twips * dpi / 1440; };
    EXPECT_EQ(form->width(), px(7935));
    EXPECT_EQ(files()->geometry(), QRect(px(3240), px(120), px(2775), px(2790)));
    EXPECT_EQ(text(2)->geometry(), QRect(px(240), px(3120), px(2055), px(375)));
}

TEST_F(Form1Test, TabVisitsTheControlsInOrder)
{
    drive()->setFocus();
    // Focus starts on the drive box, which comes last here, so the eight Tabs also prove that the
    // order closes into a ring.
    const QList<QWidget *> expected
            = { dir(), files(), text(0), text(1), button(0), button(1), text(2), drive() };
    for (QWidget *next : expected) {
        // The key goes to whatever has the focus now, so each step sets out from where the one
        // before it ended.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), next) << next->objectName().toStdString();
    }
}

TEST_F(Form1Test, PatternFiltersOnEveryKeystrokeAndStaysForLaterFolders)
{
    retype(text(2), u"*.t"_s);
    EXPECT_EQ(listed().size(), 0) << "no name ends in .t";
    // Completes the pattern to *.txt without clearing the box, so the list must follow from *.t as
    // it is typed.
    QTest::keyClicks(text(2), u"xt"_s);
    EXPECT_EQ(listed(), (QList<QByteArray> { "memo_a.txt", "memo_b.txt" }));

    openSubfolder(1); // sub
    EXPECT_EQ(dir()->path(), QFile::decodeName(folder.pathOf("sub")));
    EXPECT_EQ(listed(), QList<QByteArray> { "inner.txt" });
}

// A pattern that no name can match shows so: no files, and a marked box
// that says why; never the files of the pattern before it.
TEST_F(Form1Test, AnUnusablePatternListsNothingAndItsBoxSaysWhy)
{
    // The usual look is kept first, to show at the end that a usable pattern takes the mark away
    // again.
    const QString usualTip = text(2)->toolTip();
    const QColor usualBase = text(2)->palette().color(QPalette::Base);
    retype(text(2), u"*.txt"_s);
    QTest::keyClicks(text(2), u"/"_s);
    EXPECT_EQ(text(2)->text(), u"*.txt/"_s) << "typing goes on";
    EXPECT_EQ(listed().size(), 0);
    EXPECT_TRUE(text(2)->toolTip().contains(u"使えません"_s)) << text(2)->toolTip().toStdString();
    EXPECT_EQ(text(2)->accessibleDescription(), text(2)->toolTip());
    EXPECT_NE(text(2)->palette().color(QPalette::Base), usualBase);
    // These texts would rename memo_a.txt to note_a.txt if the files of *.txt were still taken by
    // the button.
    QTest::keyClicks(text(0), u"memo"_s);
    QTest::keyClicks(text(1), u"note"_s);
    press(0);
    EXPECT_TRUE(folder.exists("memo_a.txt")) << "the buttons act on nothing";

    // Four Backspaces cut *.txt/ down to *. and the letters typed next make it *.jpg.
    for (int i = 0; i < 4; ++i)
        QTest::keyClick(text(2), Qt::Key_Backspace);
    QTest::keyClicks(text(2), u"jpg"_s);
    EXPECT_EQ(listed(), QList<QByteArray> { "photo.jpg" });
    EXPECT_EQ(text(2)->toolTip(), usualTip);
    EXPECT_EQ(text(2)->palette().color(QPalette::Base), usualBase);
}

TEST_F(Form1Test, BracketsInAPatternStandForThemselves)
{
    folder.write("[2024]旅行.jpg");
    folder.write("2旅行.jpg");
    // Both files were written after the window read the folder, so the list has to read it again
    // to know them.
    listing()->reread();
    retype(text(2), u"[*"_s);
    EXPECT_EQ(listed(), QList<QByteArray> { "[2024]旅行.jpg" });
    retype(text(2), QString());
    // Read as a set of characters, [2024] would match a single 2, 0 or 4 and so list 2旅行.jpg in
    // place of the file named.
    commit(text(2), u"[2024]旅行.jpg"_s);
    EXPECT_EQ(listed(), QList<QByteArray> { "[2024]旅行.jpg" }) << "a name lists itself";
}

TEST_F(Form1Test, TypingSearchAndReplacementLeavesTheList)
{
    // Written behind the list's back: if typing in either box caused a read, new.txt would show up
    // below.
    folder.write("new.txt");
    QTest::keyClicks(text(0), u"memo"_s);
    QTest::keyClicks(text(1), u"note"_s);
    EXPECT_EQ(listed(), (QList<QByteArray> { "memo_a.txt", "memo_b.txt", "photo.jpg" }))
            << "not read again";
}

TEST_F(Form1Test, RenameAndCopyButtonsWorkOnTheListedFiles)
{
    // Keeps photo.jpg out of the batch; the snapshot below shows it untouched.
    retype(text(2), u"*.txt"_s);
    QTest::keyClicks(text(0), u"memo"_s);
    commit(text(1), u"メモ"_s);
    press(0);
    EXPECT_EQ(folder.snapshot(),
              (Snapshot { { "photo.jpg", "p" },
                          { "sub", "<folder>" },
                          { "sub2", "<folder>" },
                          { "メモ_a.txt", "a" },
                          { "メモ_b.txt", "b" } }));
    EXPECT_EQ(listed(), (QList<QByteArray> { "メモ_a.txt", "メモ_b.txt" }));

    // The underscore is in both names, so メモ_a.txt is copied to メモ-copy-a.txt. The originals stay,
    // and the copies are listed too because they match *.txt.
    retype(text(0), u"_"_s);
    retype(text(1), u"-copy-"_s);
    press(1);
    EXPECT_EQ(listed(),
              (QList<QByteArray> { "メモ_a.txt", "メモ_b.txt", "メモ-copy-a.txt",
                                   "メモ-copy-b.txt" }));
    EXPECT_EQ(folder.read("メモ-copy-b.txt"), "b");
}

// A press with nothing to do starts no batch: nothing is touched and the
// folder is not read again.
TEST_F(Form1Test, AButtonWithNothingToDoDoesNothing)
{
    struct Guard
    {
        const char *what;
        QString search, replacement, pattern;
    };
    // Each row gives a different reason to do nothing. In the second the search equals the
    // pattern, and in the third the texts would fit the memo files, but *.none lists no file.
    const Guard guards[] = {
        { "both texts empty", {}, {}, u"*.*"_s },
        { "search is the pattern", u"*.txt"_s, u"x"_s, u"*.txt"_s },
        { "nothing listed", u"memo"_s, u"x"_s, u"*.none"_s },
    };
    const Snapshot before = folder.snapshot();
    for (const Guard &guard : guards) {
        retype(text(0), guard.search);
        retype(text(1), guard.replacement);
        retype(text(2), guard.pattern);
        waitForListing();
        // Counted once the listing has settled, so that a higher number afterwards can come only
        // from a press and not from the retyping.
        const quint64 reads = listing()->folderReads();
        for (const int index : { 0, 1 }) {
            // A fresh spy for each press, so a batch started by one button cannot be mistaken for
            // the other's.
            QSignalSpy finished(form.get(), &Form1::batchFinished);
            press(index);
            EXPECT_TRUE(finished.isEmpty()) << guard.what;
        }
        EXPECT_EQ(listing()->folderReads(), reads) << guard.what;
        EXPECT_EQ(folder.snapshot(), before) << guard.what;
    }
}

// A single click in the tree only moves its frame: the open folder, which
// the list shows and the buttons take, stays highlighted, and the buttons
// name it, until a double click opens the other.
TEST_F(Form1Test, ASingleClickOnAFolderCannotBeMistakenForOpeningIt)
{
    const auto *tree = static_cast<const FolderTreeModel *>(dir()->model());
    const QString start = QFile::decodeName(folder.path());
    const QString sub = QFile::decodeName(folder.pathOf("sub"));
    // Asks for the selected rows and not the current one: the frame moves with clicks and arrow
    // keys while the selection has to stay on the open folder.
    const auto highlighted = [&] {
        QStringList paths;
        for (const QModelIndex &index : dir()->selectionModel()->selectedIndexes())
            paths.append(tree->pathOf(index));
        return paths;
    };
    const auto buttonSays = [&] { return button(0)->accessibleDescription(); };
    dir()->setFocus();
    keyAndWait(dir(), Qt::Key_Right); // the subfolders show
    EXPECT_EQ(highlighted(), QStringList { start });
    EXPECT_EQ(buttonSays(), u"%1 の 3 個のファイルをリネーム"_s.arg(QFileInfo(start).fileName()));

    const QModelIndex subIndex = tree->knownIndexForPath(sub);
    // The click is aimed by the row's place in the viewport, so the row has to be in view first.
    dir()->scrollTo(subIndex);
    QTest::mouseClick(dir()->viewport(), Qt::LeftButton, {},
                      dir()->visualRect(subIndex).topLeft() + QPoint(24, 4));
    QTest::keyClick(dir(), Qt::Key_Down); // to sub2, as the arrow keys go
    waitForListing();
    // The frame has moved on to sub2, whose path is that of sub with a 2 added, while the checks
    // after this one still name the start folder.
    EXPECT_EQ(tree->pathOf(dir()->currentIndex()), sub + u"2"_s);
    EXPECT_EQ(highlighted(), QStringList { start });
    EXPECT_EQ(dir()->path(), start);
    EXPECT_EQ(buttonSays(), u"%1 の 3 個のファイルをリネーム"_s.arg(QFileInfo(start).fileName()));
    // The tooltip goes on after this line, so only its start is compared.
    EXPECT_TRUE(button(1)->toolTip().startsWith(
            u"%1 の 3 個のファイルをコピー\n"_s.arg(QFileInfo(start).fileName())));

    // A screen reader's Toggle selects through the model: the selection
    // goes back to the open folder all the same.
    QAccessibleInterface *spokenTree = QAccessible::queryAccessibleInterface(dir());
    // Records that the cell was found. Without it, a loop that met no such cell would leave the
    // selection alone and the check after it would pass for nothing.
    bool toggled = false;
    for (int i = 0; i < spokenTree->childCount(); ++i) {
        QAccessibleInterface *cell = spokenTree->child(i);
        // A child can be null or have no actions, so both are checked before the action is called.
        if (cell && cell->text(QAccessible::Name) == u"sub2"_s && cell->actionInterface()) {
            cell->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
            toggled = true;
        }
    }
    EXPECT_TRUE(toggled);
    EXPECT_EQ(highlighted(), QStringList { start });

    // The double click does what the single one did not: selection and button text both move to
    // sub, with its one file.
    doubleClick(subIndex);
    EXPECT_EQ(highlighted(), QStringList { sub });
    EXPECT_EQ(buttonSays(), u"sub の 1 個のファイルをリネーム"_s);
}

TEST_F(Form1Test, TheListOffersNoChoiceOfFilesSinceTheButtonsTakeThemAll)
{
    // Clicks the middle of a row in the viewport, with the modifier keys that would usually add to
    // a selection or extend it.
    const auto clickRow = [this](int row, Qt::KeyboardModifiers modifiers) {
        const QRect rect = files()->visualRect(files()->model()->index(row, 0));
        QTest::mouseClick(files()->viewport(), Qt::LeftButton, modifiers, rect.center());
    };
    clickRow(0, Qt::ControlModifier);
    clickRow(2, Qt::ControlModifier);
    clickRow(1, Qt::ShiftModifier);
    clickRow(1, {});
    files()->setFocus();
    // The last click left row 1 current, so Down moves to row 2; Shift would extend a selection in
    // a list that allowed one.
    QTest::keyClick(files(), Qt::Key_Down, Qt::ShiftModifier);
    QTest::keyClick(files(), Qt::Key_A, Qt::ControlModifier);
    EXPECT_TRUE(files()->selectionModel()->selectedIndexes().isEmpty());
    EXPECT_EQ(files()->currentIndex().row(), 2) << "the keyboard still has a current row";

    QTest::keyClicks(text(0), u"o"_s);
    QTest::keyClicks(text(1), u"0"_s);
    press(0);
    // All three names changed although no row was selected, and every o in a name is replaced:
    // photo becomes ph0t0.
    EXPECT_EQ(listed(), (QList<QByteArray> { "mem0_a.txt", "mem0_b.txt", "ph0t0.jpg" }));
}

TEST_F(Form1Test, ChoosingAVolumeMovesTheFolderAndTheList)
{
    const QString volume = QFile::decodeName(folder.pathOf("sub"));
    // An ordinary folder is passed off as a volume, so the test needs no mount.
    setVolumes({ { u"/"_s, {} }, { volume, u"TEST"_s } });
    drive()->showVolumeOf(u"/"_s);

    drive()->setFocus();
    keyAndWait(drive(), Qt::Key_Down);
    EXPECT_EQ(drive()->drive(), volume);
    EXPECT_EQ(dir()->path(), volume);
    EXPECT_EQ(listed(), QList<QByteArray> { "inner.txt" });

    // Up returns to the first volume, and the tree has to follow back to its root.
    keyAndWait(drive(), Qt::Key_Up);
    EXPECT_EQ(dir()->path(), u"/"_s);
}

TEST_F(Form1Test, AFolderThatVanishedLeavesTheWindowUsable)
{
    dir()->setFocus();
    keyAndWait(dir(), Qt::Key_Right); // sub and sub2 show
    // sub2 is empty, so rmdir can take it while its row still shows in the tree.
    ASSERT_EQ(::rmdir(folder.pathOf("sub2").constData()), 0);
    // From the start folder the first Down reaches sub and the second sub2.
    QTest::keyClick(dir(), Qt::Key_Down);
    QTest::keyClick(dir(), Qt::Key_Down);
    keyAndWait(dir(), Qt::Key_Return); // sub2, gone
    EXPECT_EQ(dir()->path(), QFile::decodeName(folder.path()));
    EXPECT_EQ(listed().size(), 3);
    // The rows counted are those below the current one, so this also shows that the start folder
    // is current again, with sub as its one remaining child.
    EXPECT_EQ(dir()->model()->rowCount(dir()->currentIndex()), 1) << "sub2 left the tree";

    openSubfolder(1); // sub is still there
    EXPECT_EQ(dir()->path(), QFile::decodeName(folder.pathOf("sub")));
}

} // namespace
