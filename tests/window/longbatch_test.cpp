#include "batchprogressdialog.h"
#include "form1fixture.h"
#include "hookedoperations.h"

#include <QProgressDialog>

#include <chrono>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

// Counts how often a progress dialog is shown anywhere in the program.
class ProgressDialogShows : public QObject
{
public:
    ProgressDialogShows() { qApp->installEventFilter(this); }
    ~ProgressDialogShows() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show && qobject_cast<QProgressDialog *>(watched))
            ++count;
        return false;
    }
    int count = 0;
};

// A window over a folder of 60 files whose medium takes 20 ms per file.
class LongBatch : public Form1Test
{
protected:
    LongBatch()
    {
        for (int i = 0; i < fileCount; ++i)
            folder.write(u"long%1.dat"_s.arg(i, 2, 10, QChar(u'0')).toUtf8(), "x");
        auto slow = std::make_shared<HookedOperations>();
        slow->hook = [](HookedOperations::Call call, const QByteArray &, const QByteArray &) {
            if (call == HookedOperations::RenameNoReplace || call == HookedOperations::OpenSource)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            return 0;
        };
        operations = slow;
    }
    void SetUp() override
    {
        Form1Test::SetUp();
        retype(text(2), u"long*"_s);
        retype(text(0), u"long"_s);
        retype(text(1), u"short"_s);
    }

    QProgressDialog *waitForDialog() const
    {
        QProgressDialog *dialog = nullptr;
        QDeadlineTimer deadline(5000);
        while (!(dialog && dialog->isVisible()) && !deadline.hasExpired()) {
            QTest::qWait(10);
            dialog = form->findChild<QProgressDialog *>();
        }
        return dialog && dialog->isVisible() ? dialog : nullptr;
    }
    // How many files carry the new name; fails if any file is missing.
    int renamedCount() const
    {
        const Snapshot after = folder.snapshot();
        int renamed = 0;
        for (int i = 0; i < fileCount; ++i) {
            const QString number = u"%1.dat"_s.arg(i, 2, 10, QChar(u'0'));
            const bool old = after.count((u"long"_s + number).toUtf8());
            const bool now = after.count((u"short"_s + number).toUtf8());
            EXPECT_TRUE(old != now) << "file " << i << " is under exactly one name";
            renamed += now;
        }
        return renamed;
    }

    static constexpr int fileCount = 60;
};

enum class CancelBy { Button, EscapeKey, ClosingTheWindow };

std::string cancelName(const testing::TestParamInfo<CancelBy> &info)
{
    const char *names[] = { "button", "escape", "closing_the_window" };
    return names[int(info.param)];
}

class Cancel : public LongBatch, public testing::WithParamInterface<CancelBy>
{
};

TEST_P(Cancel, StopsAfterTheFileInHandAndRereadsTheList)
{
    QTest::mouseClick(button(0), Qt::LeftButton);
    QProgressDialog *dialog = waitForDialog();
    ASSERT_TRUE(dialog) << "a batch of more than half a second shows its progress";
    EXPECT_TRUE(dialog->labelText().startsWith(u"リネーム中…"_s))
            << dialog->labelText().toStdString();
    EXPECT_TRUE(dialog->labelText().endsWith(u"/ 60"_s)) << dialog->labelText().toStdString();
    EXPECT_TRUE(dialog->isModal() || dialog->windowModality() == Qt::WindowModal);

    switch (GetParam()) {
    case CancelBy::Button:
        QTest::mouseClick(dialog->findChild<QPushButton *>(), Qt::LeftButton);
        break;
    case CancelBy::EscapeKey:
        QTest::keyClick(dialog, Qt::Key_Escape);
        break;
    case CancelBy::ClosingTheWindow:
        form->close();
        break;
    }
    waitForBatch();

    const int renamed = renamedCount();
    EXPECT_GT(renamed, 0);
    EXPECT_LT(renamed, fileCount) << "the batch went on after it was stopped";
    EXPECT_FALSE(form->findChild<QProgressDialog *>()) << "the dialog closes by itself";
    EXPECT_EQ(listed().size(), fileCount - renamed) << "the list is read afresh";
    EXPECT_EQ(form->isVisible(), GetParam() != CancelBy::ClosingTheWindow);
}

INSTANTIATE_TEST_SUITE_P(LongBatch, Cancel,
                         testing::Values(CancelBy::Button, CancelBy::EscapeKey,
                                         CancelBy::ClosingTheWindow),
                         cancelName);

TEST_F(LongBatch, TheWindowTakesNoInputWhileABatchRuns)
{
    QTest::mouseClick(button(0), Qt::LeftButton);
    // Before the dialog shows and while it does.
    QTest::keyClicks(text(0), u"zz"_s);
    QTest::mouseClick(button(1), Qt::LeftButton);
    ASSERT_TRUE(waitForDialog());
    QTest::keyClicks(text(1), u"zz"_s);
    QTest::mouseClick(button(1), Qt::LeftButton);
    QTest::keyClick(files(), Qt::Key_Down);
    waitForBatch();

    EXPECT_EQ(text(0)->text(), u"long"_s);
    EXPECT_EQ(text(1)->text(), u"short"_s);
    EXPECT_EQ(renamedCount(), fileCount);
    EXPECT_EQ(folder.snapshot().size(), std::size_t(fileCount + 5)) << "no copy was made";
}

TEST_F(Form1Test, AShortBatchShowsNoDialog)
{
    const ProgressDialogShows shows;
    QTest::keyClicks(text(0), u"memo"_s);
    QTest::keyClicks(text(1), u"note"_s);
    press(0);
    EXPECT_EQ(shows.count, 0);
    EXPECT_EQ(listed(), (QList<QByteArray> { "note_a.txt", "note_b.txt", "photo.jpg" }));
}

enum class SecondClick { AtOnce, AsDoubleClick, AfterTheBatch };

std::string secondClickName(const testing::TestParamInfo<SecondClick> &info)
{
    const char *names[] = { "at_once", "as_double_click", "after_the_batch" };
    return names[int(info.param)];
}

class DoubleClick : public Form1Test, public testing::WithParamInterface<SecondClick>
{
};

TEST_P(DoubleClick, RunsTheBatchOnce)
{
    retype(text(2), u"*.jpg"_s);
    QTest::keyClicks(text(0), u"o"_s);
    QTest::keyClicks(text(1), u"oo"_s);
    switch (GetParam()) {
    case SecondClick::AtOnce:
        QTest::mouseClick(button(0), Qt::LeftButton);
        QTest::mouseClick(button(0), Qt::LeftButton);
        break;
    case SecondClick::AsDoubleClick: // as the desktop delivers one
        QTest::mouseClick(button(0), Qt::LeftButton);
        QTest::mouseDClick(button(0), Qt::LeftButton);
        QTest::mouseRelease(button(0), Qt::LeftButton);
        break;
    case SecondClick::AfterTheBatch:
        press(0);
        QTest::mouseClick(button(0), Qt::LeftButton, {}, {}, 50);
        break;
    }
    waitForBatch();
    EXPECT_TRUE(folder.exists("phootoo.jpg"));
    EXPECT_FALSE(folder.exists("phooootoooo.jpg"));
    EXPECT_EQ(listed(), QList<QByteArray> { "phootoo.jpg" });
}

INSTANTIATE_TEST_SUITE_P(Form1Test, DoubleClick,
                         testing::Values(SecondClick::AtOnce, SecondClick::AsDoubleClick,
                                         SecondClick::AfterTheBatch),
                         secondClickName);

TEST(BatchProgressDialog, ACopyMovesTheBarWithinAFile)
{
    QWidget parent;
    BatchProgressDialog dialog(BatchAction::Copy, 4, &parent);
    dialog.showProgress({ 2, 300, 1000 });
    EXPECT_EQ(dialog.labelText(), u"コピー中… 2 / 4"_s);
    EXPECT_DOUBLE_EQ(double(dialog.value() - dialog.minimum())
                             / (dialog.maximum() - dialog.minimum()),
                     2.3 / 4);
}

} // namespace
