// The window on each medium: a user types the texts and presses the buttons.

#include "buttonpresser.h"
#include "filelistbox.h"
#include "folderfixture.h"
#include "folderlistbox.h"
#include "folderlisting.h"
#include "form1.h"
#include "medium.h"
#include "posixfileoperations.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

using Snapshot = std::map<QByteArray, QByteArray>;

// Puts three small files in the medium's folder, makes it the working directory and shows a window
// that uses the real file operations. The helpers find the controls by object name and wait for
// the listing to settle.
class WindowOnMedium : public MediumTest
{
protected:
    void SetUp() override
    {
        MediumTest::SetUp();
        // A skip returns from the base SetUp() alone, so this override must stop by itself.
        // TearDown() still runs afterwards.
        if (IsSkipped())
            return;
        FolderFixture::writeTo(folder, "IMG_1.JPG", "one");
        FolderFixture::writeTo(folder, "IMG_2.JPG", "two");
        FolderFixture::writeTo(folder, "memo.txt", "memo");
        savedFolder = QDir::currentPath();
        QDir::setCurrent(QFile::decodeName(folder)); // the window opens there
        form = std::make_unique<Form1>(std::make_shared<PosixFileOperations>());
        form->show();
        form->activateWindow();
        // setFocus() in press() takes effect in an active window; a failure here keeps the test
        // body from running.
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    }
    void TearDown() override
    {
        form.reset();
        // Empty after a skip, when the working directory was not changed. Otherwise the process
        // must leave the folder before the medium goes, because a working directory on a mount
        // keeps it busy.
        if (!savedFolder.isEmpty())
            QDir::setCurrent(savedFolder);
        MediumTest::TearDown();
    }

    QLineEdit *text(int index) const
    {
        return form->findChild<QLineEdit *>(u"Text1(%1)"_s.arg(index));
    }
    QPushButton *button(int index) const
    {
        return form->findChild<QPushButton *>(u"Command1(%1)"_s.arg(index));
    }
    // Once the folder's read in hand is shown.
    const FolderListing *listing() const
    {
        const FolderListing *listing = form->findChild<FileListBox *>(u"File1"_s)->listing();
        const auto *tree = form->findChild<FolderListBox *>(u"Dir1"_s);
        // Runs the event loop for up to 10 s. A timeout marks the test as failed, yet the listing
        // is still returned.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !tree->isOpening() && !listing->isReading(); },
                                    10000));
        return listing;
    }
    QList<QByteArray> listed() const
    {
        const FolderListing *listing = this->listing();
        QList<QByteArray> names;
        for (qsizetype i = 0; i < listing->count(); ++i)
            names.append(listing->fileName(i));
        return names;
    }
    void press(const QString &search, const QString &replacement, int index)
    {
        for (const auto &[box, typed] : { std::pair { 0, search }, std::pair { 1, replacement } }) {
            text(box)->setFocus();
            // Removes what an earlier press typed, which would otherwise stay in front of the new
            // text.
            QTest::keyClick(text(box), Qt::Key_A, Qt::ControlModifier);
            QTest::keyClick(text(box), Qt::Key_Delete);
            QTest::keyClicks(text(box), typed);
        }
        // Called for its wait alone, so that the button is pressed on a settled list.
        listing();
        presser.press(form.get(), button(index));
    }

    ButtonPresser presser;
    QString savedFolder;
    std::unique_ptr<Form1> form;
};

TEST_P(WindowOnMedium, RenamesCaseOnlyAndCopiesThroughTheButtons)
{
    EXPECT_EQ(listed(), (QList<QByteArray> { "IMG_1.JPG", "IMG_2.JPG", "memo.txt" }));

    // On a medium that ignores case, IMG_1.JPG and img_1.JPG are one name, so the rename must not
    // mistake its own source for a taken target.
    press(u"IMG"_s, u"img"_s, 0); // リネーム
    EXPECT_EQ(listed(), (QList<QByteArray> { "img_1.JPG", "img_2.JPG", "memo.txt" }));

    press(u"memo"_s, u"note"_s, 0);
    press(u"img"_s, u"copy"_s, 1); // コピー
    EXPECT_EQ(snapshotOf(folder),
              (Snapshot { { "copy_1.JPG", "one" },
                          { "copy_2.JPG", "two" },
                          { "img_1.JPG", "one" },
                          { "img_2.JPG", "two" },
                          { "note.txt", "memo" } }));
    // The snapshot above looked at the disk; this checks that the window's own list has followed
    // from 3 names to 5.
    EXPECT_EQ(listed().size(), 5);
}

INSTANTIATE_TEST_SUITE_P(Media, WindowOnMedium, testing::ValuesIn(Medium::names()), mediumNameOf);

} // namespace
