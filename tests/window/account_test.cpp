// What the window tells after a batch that left some of the files it was
// meant for, and that it tells nothing after one that did them all.

#include "batchaccountdialog.h"
#include "form1fixture.h"
#include "hookedoperations.h"

#include <QClipboard>
#include <QDialogButtonBox>
#include <QPlainTextEdit>

#include <cerrno>
#include <cstring>

using namespace Qt::StringLiterals;

namespace {

// The window test states which lines the list holds, not their order, so it sorts both sides
// before it compares them. split keeps empty parts, so a stray or doubled line break would still
// show up as a difference.
QStringList sortedLines(const QString &text)
{
    QStringList lines = text.split(u'\n');
    lines.sort();
    return lines;
}

// A window whose medium has no room for one file's new name.
class AccountTest : public Form1Test
{
protected:
    // gtest builds a fresh fixture for each test and runs its constructor before SetUp, so the
    // failing operations are already in place when SetUp runs.
    AccountTest()
    {
        auto full = std::make_shared<HookedOperations>();
        // An error number returned here makes that one call fail with it, and 0 lets the call go
        // ahead. The match is on the bare old name and on RenameNoReplace alone, so a batch over
        // several files loses only memo_c.txt and goes on with the others.
        full->hook = [](HookedOperations::Call call, const QByteArray &from, const QByteArray &) {
            return call == HookedOperations::RenameNoReplace && from == "memo_c.txt" ? ENOSPC : 0;
        };
        operations = full;
    }
    // A dialog that was closed may still be a child of the window, so finding one is not enough.
    // It counts only while visible, and null stands for a window that says nothing.
    BatchAccountDialog *account() const
    {
        BatchAccountDialog *dialog = form->findChild<BatchAccountDialog *>();
        return dialog && dialog->isVisible() ? dialog : nullptr;
    }
};

TEST_F(AccountTest, TellsHowManyWereDoneAndWhichWereLeftAndWhy)
{
    // With the fixture's own files, four names now hold "memo", each with a different end:
    // memo_a.txt becomes note_a.txt, memo_b.txt meets the existing note_b.txt, memo_c.txt meets
    // the hook's ENOSPC, and the last name is not valid UTF-8. That gives one done out of four and
    // three lines in the list.
    folder.write("memo_c.txt", "c");
    folder.write("note_b.txt", "taken");
    folder.write("memo\xff.txt", "not text");
    // The files were written behind the window's back, so the listing has to be read again before
    // the batch is started from it.
    listing()->reread();
    retype(text(2), u"*.txt"_s);
    retype(text(0), u"memo"_s);
    retype(text(1), u"note"_s);
    press(0);

    BatchAccountDialog *dialog = account();
    ASSERT_TRUE(dialog) << "a batch that left files says so";
    EXPECT_EQ(dialog->windowTitle(), u"一部のファイルは変更されませんでした"_s);
    EXPECT_EQ(dialog->summary(), u"4 個のファイルのうち 1 個をリネームしました。"_s)
            << "note_b.txt, without the search text, is not counted";
    EXPECT_EQ(sortedLines(dialog->leftFiles()),
              sortedLines(u"memo_b.txt\t新しい名前「note_b.txt」のファイルがすでにあるため、"
                          "そのままにしました\n"
                          "memo_c.txt\tリネームできませんでした（メディアに空きがありません）\n"
                          "memo\\xFF.txt\tファイル名が UTF-8 ではありません"_s));

    // A screen reader starts on the named list; the buttons' box is named.
    ASSERT_TRUE(dialog->focusWidget());
    EXPECT_EQ(dialog->focusWidget()->accessibleName(), u"変更されなかったファイルと理由:"_s);
    EXPECT_EQ(dialog->findChild<QDialogButtonBox *>()->accessibleName(), u"操作"_s);

    // The list can be copied as it stands, with the keyboard.
    auto *list = dialog->findChild<QPlainTextEdit *>();
    ASSERT_TRUE(list);
    // Selecting all and copying must give exactly leftFiles(), with its tabs and line breaks, so
    // that a pasted list keeps each name beside its reason.
    list->setFocus();
    QTest::keyClick(list, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(list, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), dialog->leftFiles());
    // Escape rejects a QDialog and hides it, which account() reports as null. The check after the
    // next batch depends on this, since a dialog still open from here would look like a new one.
    QTest::keyClick(dialog, Qt::Key_Escape);
    EXPECT_FALSE(account());

    // A batch that does every file it is meant for ends without a word.
    retype(text(2), u"*.*"_s);
    retype(text(0), u"photo"_s);
    retype(text(1), u"picture"_s);
    press(0);
    // The renamed file is checked first, so that the silence is known to follow a batch that did
    // its work. The names without "photo" are listed under *.* too, even the one that is not
    // UTF-8, but do not count as left.
    EXPECT_TRUE(folder.exists("picture.jpg"));
    EXPECT_FALSE(account());
}

TEST_F(AccountTest, ACopyThatLeftFilesSaysSoToo)
{
    // The copy of memo_a.txt would get this name, so it is left while memo_b.txt is copied: one of
    // two. The file itself ends in .copy, so the pattern *.txt keeps it out of the count.
    folder.write("memo_a.txt.copy", "taken");
    listing()->reread();
    retype(text(2), u"*.txt"_s);
    retype(text(0), u".txt"_s);
    retype(text(1), u".txt.copy"_s);
    press(1);
    BatchAccountDialog *dialog = account();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->windowTitle(), u"一部のファイルはコピーされませんでした"_s);
    EXPECT_EQ(dialog->summary(), u"2 個のファイルのうち 1 個をコピーしました。"_s);
    EXPECT_EQ(dialog->leftFiles(),
              u"memo_a.txt\t新しい名前「memo_a.txt.copy」のファイルがすでにあるため、"
              u"そのままにしました"_s);
}

// Builds the dialog straight from made-up results, without a window or a disk, so that reasons
// which are hard to bring about on a real medium can be checked word for word.
TEST(BatchAccount, SaysWhyEachFileWasLeftInPlainJapanese)
{
    const struct
    {
        FileResult file;
        QString reason;
        // Left empty, the limits stand for a medium whose rules are not known, and the text then
        // gives no maximum. Where they are set, the length is told in the unit of the limit: 京都
        // repeated 50 times is 300 bytes but is reported as 100 characters against 80.
        NameLimits limits = {};
    } cases[] = {
        { { FileFate::NameTaken, "X_1.jpg" },
          u"新しい名前「X_1.jpg」のファイルがすでにあるため、そのままにしました"_s },
        { { FileFate::NameTaken, "X_1.jpg", 0, "x_1.JPG" },
          u"新しい名前「X_1.jpg」は「x_1.JPG」と同じ名前になるため、そのままにしました"_s },
        // Refused by a medium not known beforehand (a share, a FUSE driver).
        { { FileFate::NameRefused, "X:1.jpg", 0, {}, NameProblem::RefusedCharacter },
          u"このメディアでは名前に「:」を使えないため、そのままにしました"_s },
        { { FileFate::NameRefused, QByteArray(300, 'x'), 0, {}, NameProblem::TooLong },
          u"新しい名前がこのメディアには長すぎる（300 バイト）ため、そのままにしました"_s },
        { { FileFate::NameRefused, "X_1.jpg", 0, {}, NameProblem::None },
          u"新しい名前がこのメディアで使えないため、そのままにしました"_s },
        { { FileFate::NameRefused, "X:1.jpg", 0, {}, NameProblem::RefusedCharacter },
          u"このメディアでは名前に「:」を使えないため、そのままにしました"_s,
          { 0, 255, true, false } },
        { { FileFate::NameRefused, "X\x01.jpg", 0, {}, NameProblem::RefusedCharacter },
          u"このメディアでは名前に制御文字（U+0001）を使えないため、そのままにしました"_s,
          { 0, 255, true, false } },
        { { FileFate::NameRefused, QByteArray(300, 'x'), 0, {}, NameProblem::TooLong },
          u"新しい名前が長すぎる（300 バイト、このメディアでは 255 バイトまで）ため、"
          u"そのままにしました"_s,
          { 255, 0, false, false } },
        { { FileFate::NameRefused, QByteArray("京都").repeated(50), 0, {}, NameProblem::TooLong },
          u"新しい名前が長すぎる（100 文字、このメディアでは 80 文字まで）ため、"
          u"そのままにしました"_s,
          { 0, 80, true, false } },
        { { FileFate::NameRefused, ".jpg", 0, {}, NameProblem::WouldHide },
          u"新しい名前が「.」で始まり、隠しファイルになるため、そのままにしました"_s },
        { { FileFate::Failed, {}, EACCES }, u"リネームできませんでした（権限がありません）"_s },
        { { FileFate::Failed, {}, ENOTCONN }, u"リネームできませんでした（接続が切れています）"_s },
        { { FileFate::Failed, {}, 1234 },
          u"リネームできませんでした（エラー 1234（%1））"_s.arg(
                  QString::fromLocal8Bit(std::strerror(1234))) },
        { { FileFate::Failed, "IMG_1 (2).jpg", EIO },
          u"元の名前にも新しい名前にも戻せなかったため「IMG_1 (2).jpg」として残しました"_s },
        { { FileFate::Failed, ".IMG_1.jpg.velnix-0123abcd-7-0", EROFS },
          u"メディアのエラー（メディアが読み取り専用です）のため隠しファイル"
          u"「.IMG_1.jpg.velnix-0123abcd-7-0」として残っています。"
          u"フォルダを開き直すと元の名前に戻します"_s },
        { { FileFate::Failed, {}, noJournal },
          u"途中で止まったときに元に戻すための記録 (~/.local/state/velnix) を書けないため、処理していません"_s },
        { { FileFate::NotAFile, {} },
          u"ファイルではない（フォルダやリンクなど）ため処理していません"_s },
    };
    for (const auto &c : cases) {
        // The request is the same for each case and would plan X_1.jpg. Names such as X:1.jpg in
        // the expected texts therefore come from the result, not from the plan.
        BatchRequest request { u"/folder/"_s, { "IMG_1.jpg" }, u"IMG"_s, u"X"_s };
        BatchResult result;
        result.files = { c.file };
        result.limits = c.limits;
        // With no parent given, the dialog belongs to the caller, and the unique_ptr deletes it at
        // the end of each round.
        std::unique_ptr<BatchAccountDialog> dialog(
                BatchAccountDialog::forBatch(request, planBatch(request), result, nullptr));
        ASSERT_TRUE(dialog) << c.reason.toStdString();
        EXPECT_EQ(dialog->summary(), u"1 個のファイルのうち 0 個をリネームしました。"_s);
        EXPECT_EQ(dialog->leftFiles(), u"IMG_1.jpg\t"_s + c.reason);
    }
}

TEST(BatchAccount, AFolderThatCouldNotBeOpenedIsToldOnceWithWhy)
{
    const BatchRequest request { u"/folder/"_s, { "IMG_1.jpg", "IMG_2.jpg" }, u"IMG"_s, u"X"_s };
    BatchResult result;
    // Results match the request's files by position, so there must be one for each even though
    // none was tried. Both keep their default values, and the reason comes from folderError: the
    // cause stands once in the summary, and each line only says that the folder did not open.
    result.files.resize(2);
    result.folderError = EACCES;
    std::unique_ptr<BatchAccountDialog> dialog(
            BatchAccountDialog::forBatch(request, planBatch(request), result, nullptr));
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->summary(),
              u"2 個のファイルのうち 0 個をリネームしました。\n"
              u"フォルダを開けませんでした（権限がありません）"_s);
    EXPECT_EQ(dialog->leftFiles(),
              u"IMG_1.jpg\tフォルダを開けなかったため処理していません\n"
              u"IMG_2.jpg\tフォルダを開けなかったため処理していません"_s);
}

// After キャンセル, the files not reached are counted in one line; the list
// keeps those left for a reason of their own.
TEST(BatchAccount, CountsTheFilesNotReachedInOneLine)
{
    const BatchRequest request {
        u"/folder/"_s, { "IMG_1.jpg", "IMG_2.jpg", "IMG_3.jpg", "IMG_4.jpg" }, u"IMG"_s, u"X"_s
    };
    BatchResult result;
    result.stopped = true;
    result.files = { { FileFate::Done, "X_1.jpg" },
                     { FileFate::NameTaken, "X_2.jpg" },
                     { FileFate::NotReached, {} },
                     { FileFate::NotReached, {} } };
    std::unique_ptr<BatchAccountDialog> dialog(
            BatchAccountDialog::forBatch(request, planBatch(request), result, nullptr));
    ASSERT_TRUE(dialog);
    // The total stays at the four files meant: one done, one left because its name was taken, and
    // two not reached. Those two appear only in this count and not in the list.
    EXPECT_EQ(dialog->summary(),
              u"4 個のファイルのうち 1 個をリネームしました。\n"
              u"中止したため、2 個のファイルは処理していません。"_s);
    EXPECT_EQ(dialog->leftFiles(),
              u"IMG_2.jpg\t新しい名前「X_2.jpg」のファイルがすでにあるため、そのままにしました"_s);

    // None left for a reason: no empty list under its heading.
    result.files[1] = { FileFate::Done, "X_2.jpg" };
    // Two files are still not reached, so there is a dialog even though its list is empty.
    dialog.reset(BatchAccountDialog::forBatch(request, planBatch(request), result, nullptr));
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(dialog->leftFiles().isEmpty());
    // The dialog is never shown here, so isVisible() would be false for the list in either case.
    // isVisibleTo asks whether the list would appear once the dialog does.
    EXPECT_FALSE(dialog->findChild<QPlainTextEdit *>()->isVisibleTo(dialog.get()));
}

// Here silence means that forBatch returns null and makes no dialog at all. A name that is not
// text counts as left only if it holds the search text, as memo\xff.txt does in the window test
// and bad\xff.jpg does not here.
TEST(BatchAccount, IsSilentWhenEveryFileMeantWasDone)
{
    const BatchRequest request {
        u"/folder/"_s, { "IMG_1.jpg", "memo.txt", "bad\xff.jpg" }, u"IMG"_s, u"X"_s
    };
    BatchResult result;
    result.files = { { FileFate::Done, "X_1.jpg" },
                     { FileFate::Unchanged, {} },
                     { FileFate::NotText, {} } };
    EXPECT_FALSE(BatchAccountDialog::forBatch(request, planBatch(request), result, nullptr))
            << "neither memo.txt nor the name that is not text holds IMG";
}

} // namespace
