#include "drivelistbox.h"
#include "filelistbox.h"
#include "folderfixture.h"
#include "folderlistbox.h"
#include "form1.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <memory>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

using Snapshot = std::map<QByteArray, QByteArray>;

class Form1Test : public testing::Test
{
protected:
    void SetUp() override
    {
        folder.write("memo_a.txt", "a");
        folder.write("memo_b.txt", "b");
        folder.write("photo.jpg", "p");
        folder.makeFolder("sub");
        folder.makeFolder("sub2");
        FolderFixture::writeTo(folder.pathOf("sub"), "inner.txt", "i");
        savedFolder = QDir::currentPath();
        QDir::setCurrent(QFile::decodeName(folder.path()));
        form = std::make_unique<Form1>();
        form->show();
        form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    }
    void TearDown() override
    {
        form.reset();
        QDir::setCurrent(savedFolder);
    }

    template<typename Control>
    Control *control(const QString &name) const
    {
        Control *found = form->findChild<Control *>(name);
        EXPECT_TRUE(found) << name.toStdString();
        return found;
    }
    DriveListBox *drive() const { return control<DriveListBox>(u"Drive1"_s); }
    FolderListBox *dir() const { return control<FolderListBox>(u"Dir1"_s); }
    FileListBox *files() const { return control<FileListBox>(u"File1"_s); }
    QLineEdit *text(int index) const { return control<QLineEdit>(u"Text1(%1)"_s.arg(index)); }
    QPushButton *button(int index) const
    {
        return control<QPushButton>(u"Command1(%1)"_s.arg(index));
    }

    QList<QByteArray> listed() const
    {
        QList<QByteArray> names;
        for (qsizetype i = 0; i < files()->count(); ++i)
            names.append(files()->fileName(i));
        return names;
    }

    // Replaces a box's text the way a user does: select all, then type.
    void retype(QLineEdit *box, const QString &latin1)
    {
        box->setFocus();
        QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(box, Qt::Key_Delete);
        QTest::keyClicks(box, latin1);
    }
    // Text from an input method, as Japanese is typed.
    static void commit(QLineEdit *box, const QString &text)
    {
        box->setFocus();
        QInputMethodEvent event;
        event.setCommitString(text);
        QApplication::sendEvent(box, &event);
    }
    // Highlights a subfolder of the open folder and opens it with Enter.
    void openSubfolder(int position)
    {
        dir()->setFocus();
        for (int i = 0; i < position; ++i)
            QTest::keyClick(dir(), Qt::Key_Down);
        QTest::keyClick(dir(), Qt::Key_Return);
    }

    FolderFixture folder;
    QString savedFolder;
    std::unique_ptr<Form1> form;
};

TEST_F(Form1Test, StartsWithCaptionsAndTheWorkingFolder)
{
    EXPECT_EQ(form->windowTitle(), u"ファイル名変更 Velnix"_s);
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
    EXPECT_EQ(listed(), (QList<QByteArray> { "memo_a.txt", "memo_b.txt", "photo.jpg" }));
    EXPECT_FALSE(drive()->drive().isEmpty());
}

TEST_F(Form1Test, HasAFixedSizeAndTheLaidOutGeometry)
{
    EXPECT_EQ(form->minimumSize(), form->maximumSize());
    EXPECT_FALSE(form->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(form->windowFlags() & Qt::WindowMinimizeButtonHint);
    const int dpi = form->logicalDpiX();
    const auto px = [dpi](int twips) { return twips * dpi / 1440; };
    EXPECT_EQ(form->width(), px(7935));
    EXPECT_EQ(files()->geometry(), QRect(px(3240), px(120), px(2775), px(2790)));
    EXPECT_EQ(text(2)->geometry(), QRect(px(240), px(3120), px(2055), px(375)));
}

TEST_F(Form1Test, TabVisitsTheControlsInOrder)
{
    drive()->setFocus();
    const QList<QWidget *> expected = { dir(),       files(),     text(0), text(1),
                                        button(0),   button(1),   text(2), drive() };
    for (QWidget *next : expected) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), next) << next->objectName().toStdString();
    }
}

TEST_F(Form1Test, PatternFiltersOnEveryKeystrokeAndStaysForLaterFolders)
{
    retype(text(2), u"*.t"_s);
    EXPECT_EQ(listed().size(), 0) << "no name ends in .t";
    QTest::keyClicks(text(2), u"xt"_s);
    EXPECT_EQ(listed(), (QList<QByteArray> { "memo_a.txt", "memo_b.txt" }));

    openSubfolder(1); // sub
    EXPECT_EQ(dir()->path(), QFile::decodeName(folder.pathOf("sub")));
    EXPECT_EQ(listed(), QList<QByteArray> { "inner.txt" });
}

TEST_F(Form1Test, ARefusedPatternLeavesTheListWorking)
{
    retype(text(2), u"*.txt"_s);
    QTest::keyClicks(text(2), u"/"_s);
    EXPECT_EQ(text(2)->text(), u"*.txt/"_s) << "typing goes on";
    EXPECT_EQ(listed(), (QList<QByteArray> { "memo_a.txt", "memo_b.txt" }));
    for (int i = 0; i < 4; ++i)
        QTest::keyClick(text(2), Qt::Key_Backspace);
    QTest::keyClicks(text(2), u"jpg"_s);
    EXPECT_EQ(listed(), QList<QByteArray> { "photo.jpg" });
}

TEST_F(Form1Test, TypingSearchAndReplacementLeavesTheList)
{
    folder.write("new.txt");
    QTest::keyClicks(text(0), u"memo"_s);
    QTest::keyClicks(text(1), u"note"_s);
    EXPECT_EQ(listed(), (QList<QByteArray> { "memo_a.txt", "memo_b.txt", "photo.jpg" }))
            << "not read again";
}

TEST_F(Form1Test, RenameAndCopyButtonsWorkOnTheListedFiles)
{
    retype(text(2), u"*.txt"_s);
    QTest::keyClicks(text(0), u"memo"_s);
    commit(text(1), u"メモ"_s);
    QTest::mouseClick(button(0), Qt::LeftButton);
    EXPECT_EQ(folder.snapshot(),
              (Snapshot { { "photo.jpg", "p" }, { "sub", "<folder>" }, { "sub2", "<folder>" },
                          { "メモ_a.txt", "a" }, { "メモ_b.txt", "b" } }));
    EXPECT_EQ(listed(), (QList<QByteArray> { "メモ_a.txt", "メモ_b.txt" }));

    retype(text(0), u"_"_s);
    retype(text(1), u"-copy-"_s);
    QTest::mouseClick(button(1), Qt::LeftButton);
    EXPECT_EQ(listed(), (QList<QByteArray> { "メモ_a.txt", "メモ_b.txt", "メモ-copy-a.txt",
                                             "メモ-copy-b.txt" }));
    EXPECT_EQ(folder.read("メモ-copy-b.txt"), "b");
}

TEST_F(Form1Test, ChoosingAVolumeMovesTheFolderAndTheList)
{
    const QString volume = QFile::decodeName(folder.pathOf("sub"));
    drive()->setVolumes({ { u"/"_s, {} }, { volume, u"TEST"_s } });
    dir()->setVolumeRoots(drive()->rootPaths());
    drive()->showVolumeOf(u"/"_s);

    drive()->setFocus();
    QTest::keyClick(drive(), Qt::Key_Down);
    EXPECT_EQ(drive()->drive(), volume);
    EXPECT_EQ(dir()->path(), volume);
    EXPECT_EQ(listed(), QList<QByteArray> { "inner.txt" });

    QTest::keyClick(drive(), Qt::Key_Up);
    EXPECT_EQ(dir()->path(), u"/"_s);
}

TEST_F(Form1Test, AFolderThatVanishedLeavesTheWindowUsable)
{
    ASSERT_EQ(::rmdir(folder.pathOf("sub2").constData()), 0);
    openSubfolder(2); // sub2, gone
    EXPECT_EQ(dir()->path(), QFile::decodeName(folder.path()));
    EXPECT_EQ(listed().size(), 3);

    openSubfolder(1); // sub is still there
    EXPECT_EQ(dir()->path(), QFile::decodeName(folder.pathOf("sub")));
}

TEST_F(Form1Test, AnUnreadableFolderIsNotOpened)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads every folder";
    ::chmod(folder.pathOf("sub2").constData(), 0);
    openSubfolder(2);
    ::chmod(folder.pathOf("sub2").constData(), 0755);
    EXPECT_EQ(dir()->path(), QFile::decodeName(folder.path()));
    EXPECT_EQ(listed().size(), 3);
}

} // namespace
