// Undo and redo as the user reaches them: Ctrl+Z, Ctrl+Shift+Z and Ctrl+Y
// in the window, File1's context menu, and the account of a batch that
// left files; kept across a restart of the program.

#include "batchaccountdialog.h"
#include "form1fixture.h"
#include "historymodel.h"
#include "historywindow.h"

#include <QAction>

using namespace Qt::StringLiterals;

namespace {

// Each test works on the real window over a folder on disk: it types texts, presses a button to
// run a batch, then undoes or redoes it by key, action or dialog button. Results are checked
// twice, in the folder itself through snapshots and in what the list shows. An action becomes
// usable only some time after its batch, so each undo or redo has to be preceded by a wait for
// that; a key pressed earlier would find the action disabled.
class UndoTest : public Form1Test
{
protected:
    QAction *undo() const { return control<QAction>(u"undoAction"_s); }
    QAction *redo() const { return control<QAction>(u"redoAction"_s); }

    // The folder's history is read on a thread after each batch.
    static void waitUntilUsable(QAction *action)
    {
        // A timeout here is recorded as a failure but does not stop the calling test, which goes
        // on with the action still disabled.
        EXPECT_TRUE(QTest::qWaitFor([action] { return action->isEnabled(); }, 10000))
                << action->text().toStdString() << " never became usable";
    }
    void typeTexts(const QString &search, const QString &replacement)
    {
        retype(text(0), search);
        retype(text(1), replacement);
    }
    // A key pressed in the file list, and the batch it started.
    void keyInList(Qt::Key key, Qt::KeyboardModifiers modifiers)
    {
        files()->setFocus();
        QTest::keyClick(files(), key, modifiers);
        // The batch is waited for before the listing, because the list can only settle once the
        // files have stopped changing. After both, the folder and listed() can be compared.
        waitForBatch(form.get());
        waitForListing();
    }
    BatchAccountDialog *account() const
    {
        // A dialog that exists but is hidden counts as none, so a null result means that no
        // account is on screen.
        BatchAccountDialog *dialog = form->findChild<BatchAccountDialog *>();
        return dialog && dialog->isVisible() ? dialog : nullptr;
    }
};

TEST_F(UndoTest, CtrlZTakesTheBatchBackAndCtrlShiftZOrCtrlYDoesItAgain)
{
    // A snapshot holds contents as well as names, so equality later also shows that no file was
    // swapped or altered on the way.
    const Snapshot start = folder.snapshot();
    EXPECT_FALSE(undo()->isEnabled()) << "nothing was done here yet";
    typeTexts(u"memo"_s, u"note"_s);
    press(0);
    ASSERT_EQ(listed(), (QList<QByteArray> { "note_a.txt", "note_b.txt", "photo.jpg" }));
    const Snapshot renamed = folder.snapshot();

    waitUntilUsable(undo());
    // Only the start of the text is compared; what follows the opening bracket is left open. The
    // count is 2 because memo_a.txt and memo_b.txt contain the search text and photo.jpg does not.
    EXPECT_TRUE(undo()->text().startsWith(u"元に戻す: 「memo」→「note」 2 個 ("_s))
            << undo()->text().toStdString();
    keyInList(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(folder.snapshot(), start);
    EXPECT_EQ(listed(), (QList<QByteArray> { "memo_a.txt", "memo_b.txt", "photo.jpg" }));
    EXPECT_FALSE(account()) << "an undo that took every file back says nothing";

    waitUntilUsable(redo());
    EXPECT_TRUE(redo()->text().startsWith(u"やり直し: 「memo」→「note」 2 個 ("_s))
            << redo()->text().toStdString();
    EXPECT_FALSE(undo()->isEnabled()) << "nothing left to take back";
    keyInList(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(folder.snapshot(), renamed);

    // Ctrl+Y needs something to redo, so the batch just redone is first taken back once more.
    waitUntilUsable(undo());
    keyInList(Qt::Key_Z, Qt::ControlModifier);
    waitUntilUsable(redo());
    keyInList(Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(folder.snapshot(), renamed);
}

TEST_F(UndoTest, TheFileListsContextMenuOffersBothWithWhatTheyDo)
{
    const QList<QAction *> menu = files()->actions();
    EXPECT_TRUE(menu.contains(undo()));
    EXPECT_TRUE(menu.contains(redo()));
    typeTexts(u"memo"_s, u"note"_s);
    // This button copies: memo_a.txt and memo_b.txt stay and note_a.txt and note_b.txt join them,
    // so the undo has two files to remove and none to rename.
    press(1);
    waitUntilUsable(undo());
    EXPECT_TRUE(undo()->text().startsWith(u"元に戻す: 「memo」→「note」 のコピー 2 個 ("_s))
            << undo()->text().toStdString();
    undo()->trigger();
    waitForBatch(form.get());
    EXPECT_EQ(listed(), (QList<QByteArray> { "memo_a.txt", "memo_b.txt", "photo.jpg" }))
            << "the copies went to the trash";
}

TEST_F(UndoTest, ABatchIsTakenBackAfterTheProgramStartsAgain)
{
    const Snapshot start = folder.snapshot();
    typeTexts(u"memo"_s, u"note"_s);
    press(0);
    // The old window is destroyed before the new one is made; a plain assignment would build the
    // second while the first still lived. The new window has run no batch, so what it offers must
    // come from what was stored.
    form.reset();
    form = std::make_unique<Form1>(operations);
    form->show();
    waitForListing();
    waitUntilUsable(undo());
    keyInList(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(folder.snapshot(), start);
}

TEST_F(UndoTest, ABatchOfAnotherWindowOnTheFolderIsOfferedOnceThisOneIsBroughtBack)
{
    Form1 other(operations);
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    typeTexts(u"memo"_s, u"note"_s);
    // Activating this window takes the focus from the other, so that activating the other again
    // later is a real change.
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    press(0);

    auto *undoThere = other.findChild<QAction *>(u"undoAction"_s);
    ASSERT_TRUE(undoThere);
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    waitUntilUsable(undoThere);
    EXPECT_TRUE(undoThere->text().startsWith(u"元に戻す: 「memo」→「note」 2 個"_s))
            << undoThere->text().toStdString();
}

TEST_F(UndoTest, FilesChangedSinceAreLeftAndTold)
{
    typeTexts(u"memo"_s, u"note"_s);
    press(0);
    // Written after the batch and before the undo. Each file is judged by itself: note_b.txt goes
    // back to memo_b.txt while note_a.txt keeps its new name and content.
    folder.write("note_a.txt", "edited since, by another program");
    waitUntilUsable(undo());
    keyInList(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(listed(), (QList<QByteArray> { "memo_b.txt", "note_a.txt", "photo.jpg" }));
    BatchAccountDialog *dialog = account();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->leftFiles(),
              u"note_a.txt\t一括処理のあとで変更されたか置き換えられたため、そのままにしました"_s);
}

TEST_F(UndoTest, TheAccountOfABatchThatLeftFilesOffersToTakeItBack)
{
    // The target of memo_b.txt is occupied beforehand, so the batch renames memo_a.txt alone and
    // leaves a file to account for. Taking it back moves that one file and must not touch the
    // occupying note_b.txt.
    folder.write("note_b.txt", "taken");
    listing()->reread();
    typeTexts(u"memo"_s, u"note"_s);
    press(0);
    BatchAccountDialog *dialog = account();
    ASSERT_TRUE(dialog);
    auto *button = dialog->findChild<QPushButton *>(u"undoButton"_s);
    ASSERT_TRUE(button);
    EXPECT_TRUE(QTest::qWaitFor([button] { return button->isEnabled(); }, 10000));
    QTest::mouseClick(button, Qt::LeftButton);
    waitForBatch(form.get());
    EXPECT_EQ(listed(),
              (QList<QByteArray> { "memo_a.txt", "memo_b.txt", "note_b.txt", "photo.jpg" }));
}

TEST_F(UndoTest, TheHistoryWindowListsPastBatchesNewestFirst)
{
    typeTexts(u"memo"_s, u"note"_s);
    press(0);
    retype(text(0), u"photo"_s);
    // The field still holds "note" from the first batch and is emptied before the new text goes
    // in.
    retype(text(1), QString());
    commit(text(1), u"写真"_s);
    press(1);
    waitUntilUsable(undo());
    // Takes back the second batch, the copy of photo.jpg. The undo gets no row of its own below;
    // it shows as a remark in the row of the batch it reversed.
    keyInList(Qt::Key_Z, Qt::ControlModifier);

    files()->setFocus();
    QTest::keyClick(files(), Qt::Key_H, Qt::ControlModifier);
    auto *history = form->findChild<HistoryWindow *>(u"history"_s);
    ASSERT_TRUE(history);
    EXPECT_TRUE(history->isVisible());
    // The rows are read only after this, as a history still being read could lack some of them.
    EXPECT_TRUE(QTest::qWaitFor([history] { return !history->isReading(); }, 10000));
    // Other windows' batches may come in between: this folder's rows, in
    // the window's order.
    const HistoryModel *model = history->model();
    const QString here = QFile::decodeName(folder.path());
    QList<QStringList> rows;
    for (int row = 0; row < model->rowCount(); ++row) {
        if (model->index(row, HistoryModel::FolderColumn).data().toString() != here)
            continue;
        QStringList cells;
        // Starting at ActionColumn leaves out the folder, already used as the filter, and gives
        // four cells a row: action, search text, replacement and count.
        for (int column = HistoryModel::ActionColumn; column < HistoryModel::ColumnCount; ++column)
            cells.append(model->index(row, column).data().toString());
        rows.append(cells);
    }
    EXPECT_EQ(rows,
              (QList<QStringList> {
                      { u"コピー"_s, u"photo"_s, u"写真"_s, u"1 個 (1 個は元に戻しました)"_s },
                      { u"リネーム"_s, u"memo"_s, u"note"_s, u"2 個"_s } }));
}

} // namespace
