#include "batchaccountdialog.h"
#include "batchprogressdialog.h"
#include "fakeinputs.h"
#include "form1fixture.h"
#include "hookedoperations.h"

#include <QAccessible>
#include <QProgressBar>
#include <QProgressDialog>
#include <qpa/qwindowsysteminterface.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

// Closes a window as the desktop does when its close button is pressed.
void closeFromDesktop(QWidget *window)
{
    QWindowSystemInterface::handleCloseEvent<QWindowSystemInterface::SynchronousDelivery>(
            window->windowHandle());
}

// Waits until the window is gone, or a good while.
bool waitUntilClosed(QWidget *window)
{
    QDeadlineTimer deadline(30000);
    while (window->isVisible() && !deadline.hasExpired())
        QTest::qWait(20);
    return !window->isVisible();
}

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

enum class CancelBy { Button, EscapeKey, EscapeInTheWindow, ClosingTheWindow };

std::string cancelName(const testing::TestParamInfo<CancelBy> &info)
{
    const char *names[] = { "button", "escape", "escape_in_the_window", "closing_the_window" };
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

    switch (GetParam()) {
    case CancelBy::Button:
        QTest::mouseClick(dialog->findChild<QPushButton *>(), Qt::LeftButton);
        break;
    case CancelBy::EscapeKey:
        QTest::keyClick(dialog, Qt::Key_Escape);
        break;
    case CancelBy::EscapeInTheWindow:
        // The main window was clicked: it is active, and takes no typing.
        QTest::mouseClick(files()->viewport(), Qt::LeftButton);
        QTest::keyClick(files(), Qt::Key_Escape);
        break;
    case CancelBy::ClosingTheWindow:
        closeFromDesktop(form.get());
        break;
    }
    waitForBatch(form.get());

    const int renamed = renamedCount();
    EXPECT_GT(renamed, 0);
    EXPECT_LT(renamed, fileCount) << "the batch went on after it was stopped";
    EXPECT_FALSE(form->findChild<QProgressDialog *>()) << "the dialog closes by itself";
    EXPECT_EQ(listed().size(), fileCount - renamed) << "the list is read afresh";
    EXPECT_EQ(form->isVisible(), GetParam() != CancelBy::ClosingTheWindow);

    // What was left is told, unless the window was closed.
    auto *account = form->findChild<BatchAccountDialog *>();
    if (GetParam() == CancelBy::ClosingTheWindow) {
        EXPECT_FALSE(account && account->isVisible());
        return;
    }
    ASSERT_TRUE(account && account->isVisible());
    EXPECT_EQ(account->summary(),
              u"60 個のファイルのうち %1 個をリネームしました。\n"
              u"中止したため、%2 個のファイルは処理していません。"_s.arg(renamed)
                      .arg(fileCount - renamed));
    EXPECT_TRUE(account->leftFiles().isEmpty()) << "none was left for a reason of its own";
}

INSTANTIATE_TEST_SUITE_P(LongBatch, Cancel,
                         testing::Values(CancelBy::Button, CancelBy::EscapeKey,
                                         CancelBy::EscapeInTheWindow, CancelBy::ClosingTheWindow),
                         cancelName);

// A medium that stops answering (a frozen FUSE or SFTP mount) in the middle
// of the first file, until the test lets it go on.
class FrozenMedium : public HookedOperations
{
public:
    void closeFolder(int folder) override
    {
        HookedOperations::closeFolder(folder);
        // Only the batch's own closing counts: the window and its threads
        // also read the folder and its history through the medium, at any
        // time, and one of them closing a folder while the file in hand is
        // still being renamed would end the wait too early.
        const std::lock_guard lock(m_mutex);
        if (!m_thawed || std::this_thread::get_id() != m_batchThread)
            return;
        m_batchOver = true;
        m_changed.notify_all();
    }
    void freezeAt(Call frozen)
    {
        hook = [this, frozen](Call call, const QByteArray &, const QByteArray &) {
            if (call == frozen) {
                std::unique_lock lock(m_mutex);
                m_batchThread = std::this_thread::get_id();
                m_batchOver = false; // the window's own look at the folder is over
                m_changed.wait(lock, [this] { return m_thawed; });
            }
            return 0;
        };
    }
    void thaw()
    {
        const std::lock_guard lock(m_mutex);
        m_thawed = true;
        m_changed.notify_all();
    }
    bool waitForBatchEnd()
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(30), [this] { return m_batchOver; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_thawed = false;
    bool m_batchOver = false;
    std::thread::id m_batchThread;
};

struct FrozenCase
{
    const char *name;
    int button;
    HookedOperations::Call frozenAt;
};

void PrintTo(const FrozenCase &frozen, std::ostream *out)
{
    *out << frozen.name;
}

class ClosingOnAFrozenMedium : public LongBatch, public testing::WithParamInterface<FrozenCase>
{
protected:
    ClosingOnAFrozenMedium()
    {
        frozen->freezeAt(GetParam().frozenAt);
        operations = frozen;
    }
    void TearDown() override
    {
        // Before the window goes, also when the test failed: a window that
        // waits for its batch would wait for ever.
        frozen->thaw();
        LongBatch::TearDown();
        // The batch's thread, left to end by itself, lets go of the medium
        // last; gone, it leaves nothing running for the program's exit.
        const std::weak_ptr<FrozenMedium> medium = frozen;
        frozen.reset();
        operations.reset();
        QDeadlineTimer deadline(30000);
        while (!medium.expired() && !deadline.hasExpired())
            QTest::qWait(10);
        EXPECT_TRUE(medium.expired()) << "the batch's thread never ended";
    }

    std::shared_ptr<FrozenMedium> frozen = std::make_shared<FrozenMedium>();
};

TEST_P(ClosingOnAFrozenMedium, ClosesWithoutTheBatchAndTheFileInHandEndsLater)
{
    QTest::mouseClick(button(GetParam().button), Qt::LeftButton);
    ASSERT_TRUE(waitForDialog());
    closeFromDesktop(form.get());
    EXPECT_TRUE(waitUntilClosed(form.get()))
            << "the window waits for a medium that does not answer";
    EXPECT_FALSE(QApplication::overrideCursor());

    // The medium answers again: the file in hand is finished or abandoned
    // as the batch does, and no further file is touched.
    frozen->thaw();
    ASSERT_TRUE(frozen->waitForBatchEnd());
    const Snapshot after = folder.snapshot();
    for (int i = 0; i < fileCount; ++i) {
        const QString number = u"%1.dat"_s.arg(i, 2, 10, QChar(u'0'));
        const QByteArray old = (u"long"_s + number).toUtf8();
        const QByteArray now = (u"short"_s + number).toUtf8();
        if (GetParam().button == Rename && i == 0) {
            EXPECT_TRUE(after.count(old) != after.count(now)) << "file in hand under one name";
        } else {
            EXPECT_TRUE(after.count(old)) << old.constData();
            EXPECT_FALSE(after.count(now) && (i > 0 || after.at(now) != "x")) << now.constData();
        }
    }
    for (const auto &[name, content] : after)
        EXPECT_FALSE(name.startsWith('.'))
                << "a leftover of the file in hand: " << name.constData();
}

INSTANTIATE_TEST_SUITE_P(
        LongBatch, ClosingOnAFrozenMedium,
        testing::Values(FrozenCase { "rename", Rename, HookedOperations::RenameNoReplace },
                        FrozenCase { "copy", Copy, HookedOperations::CopyContent }),
        [](const testing::TestParamInfo<FrozenCase> &info) { return info.param.name; });

// What a screen reader is told of the progress: a dialog of its own name, a
// named bar that tells how far the batch got and cannot be moved.
TEST_F(LongBatch, TheProgressIsToldApartFromTheWindow)
{
    QTest::mouseClick(button(0), Qt::LeftButton);
    QProgressDialog *dialog = waitForDialog();
    ASSERT_TRUE(dialog);
    QAccessibleInterface *spoken = QAccessible::queryAccessibleInterface(dialog);
    EXPECT_EQ(spoken->role(), QAccessible::Dialog);
    EXPECT_EQ(spoken->text(QAccessible::Name), u"リネーム中 - "_s + form->windowTitle());
    auto *bar = dialog->findChild<QProgressBar *>();
    ASSERT_TRUE(bar);
    QAccessibleInterface *barSpoken = QAccessible::queryAccessibleInterface(bar);
    EXPECT_EQ(barSpoken->role(), QAccessible::ProgressBar);
    EXPECT_EQ(barSpoken->text(QAccessible::Name), u"進み具合"_s);
    EXPECT_EQ(barSpoken->text(QAccessible::Value), bar->text());
    EXPECT_FALSE(barSpoken->valueInterface()) << "a screen reader would offer to move it";
    if (QAccessibleActionInterface *actions = barSpoken->actionInterface()) {
        EXPECT_TRUE(actions->actionNames().isEmpty());
    }
    QTest::keyClick(dialog, Qt::Key_Escape);
    waitForBatch(form.get());
}

TEST_F(LongBatch, CountsOnlyTheFilesWhoseNamesChange)
{
    for (int i = 0; i < 30; ++i)
        folder.write(u"kept%1.dat"_s.arg(i).toUtf8(), "k");
    listing()->reread();
    retype(text(2), u"*.dat"_s);
    ASSERT_EQ(listed().size(), fileCount + 30);
    QTest::mouseClick(button(0), Qt::LeftButton);
    QProgressDialog *dialog = waitForDialog();
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(dialog->labelText().endsWith(u"/ 60"_s)) << dialog->labelText().toStdString();
    waitForBatch(form.get());
    EXPECT_EQ(renamedCount(), fileCount);
}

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
    waitForBatch(form.get());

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
    waitForBatch(form.get());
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
    const BatchRequest request {
        u"/folder/"_s, { "a1", "a2", "a3", "a4" }, u"a"_s, u"b"_s, BatchAction::Copy
    };
    BatchProgressDialog dialog(request, planBatch(request), &parent);
    dialog.showProgress({ 2, 300, 1000 });
    EXPECT_EQ(dialog.labelText(), u"コピー中… 2 / 4"_s);
    EXPECT_DOUBLE_EQ(double(dialog.value() - dialog.minimum())
                             / (dialog.maximum() - dialog.minimum()),
                     2.3 / 4);
}

} // namespace
