#pragma once

#include "buttonpresser.h"
#include "drivelistbox.h"
#include "filelistbox.h"
#include "fileoperations.h"
#include "folderfixture.h"
#include "folderlistbox.h"
#include "folderlisting.h"
#include "foldertreemodel.h"
#include "form1.h"
#include "mounttablewatch.h"
#include "pathtext.h"
#include "posixfileoperations.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <memory>

// Scrolls a folder's row into view, as a user would, and double-clicks it.
inline void doubleClickInTree(QTreeView *tree, const QModelIndex &index)
{
    tree->scrollTo(index);
    // On the name's start: a wide row runs past the right edge.
    const QRect row = tree->visualRect(index);
    const QPoint centre(std::min(row.left() + 24, tree->viewport()->width() - 1), row.center().y());
    ASSERT_EQ(tree->indexAt(centre), index);
    // The first click of the two, then the second as a double click.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, centre);
    QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, centre);
}

// A window opened on a small temporary folder:
//   memo_a.txt memo_b.txt photo.jpg sub/inner.txt sub2/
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
        if (!operations)
            operations = std::make_shared<PosixFileOperations>();
        form = std::make_unique<Form1>(operations);
        form->show();
        form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
        waitForListing();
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
    DriveListBox *drive() const { return control<DriveListBox>(QStringLiteral("Drive1")); }
    FolderListBox *dir() const { return control<FolderListBox>(QStringLiteral("Dir1")); }
    FileListBox *files() const { return control<FileListBox>(QStringLiteral("File1")); }
    FolderListing *listing() const { return files()->listing(); }
    // Folders are opened and read on threads: until the folder being
    // opened, its subfolders asked for and the read of its files are shown.
    void waitForListing() const
    {
        const auto *tree = static_cast<const FolderTreeModel *>(dir()->model());
        EXPECT_TRUE(QTest::qWaitFor(
                [&] {
                    return !dir()->isOpening() && !tree->isReading() && !listing()->isReading();
                },
                10000))
                << "the folder's read never ended";
    }
    // Opens a folder as the program does with a folder given to it.
    void openFolder(const QByteArray &path)
    {
        form->openFolder(pathText(path));
        waitForListing();
    }
    QLineEdit *text(int index) const
    {
        return control<QLineEdit>(QStringLiteral("Text1(%1)").arg(index));
    }
    QPushButton *button(int index) const
    {
        return control<QPushButton>(QStringLiteral("Command1(%1)").arg(index));
    }

    // Clicks a command button and waits until the batch it started, if any,
    // is over.
    void press(int index)
    {
        waitForListing();
        presser.press(form.get(), button(index));
    }

    // The listing once its read in hand is shown.
    QList<QByteArray> listed() const
    {
        waitForListing();
        QList<QByteArray> names;
        for (qsizetype i = 0; i < listing()->count(); ++i)
            names.append(listing()->fileName(i));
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
    // A key pressed in the tree or the volume selector, and what it asked
    // of the folders shown: a folder opened, or subfolders read.
    // Volumes of the test's own, for both lists, kept while tests running
    // beside it mount and unmount media.
    void setVolumes(const QList<Volume> &volumes)
    {
        for (MountTableWatch *watch : drive()->findChildren<MountTableWatch *>())
            watch->blockSignals(true);
        drive()->setVolumes(volumes);
        dir()->setVolumeRoots(drive()->rootPaths());
    }
    void keyAndWait(QWidget *widget, Qt::Key key)
    {
        QTest::keyClick(widget, key);
        waitForListing();
    }
    // Scrolls the row into view, as a user would, and double-clicks it.
    void doubleClick(const QModelIndex &index)
    {
        doubleClickInTree(dir(), index);
        waitForListing();
    }
    // Expands the open folder, highlights a subfolder and opens it with Enter.
    void openSubfolder(int position)
    {
        dir()->setFocus();
        if (!dir()->isExpanded(dir()->currentIndex()))
            keyAndWait(dir(), Qt::Key_Right);
        for (int i = 0; i < position; ++i)
            QTest::keyClick(dir(), Qt::Key_Down);
        keyAndWait(dir(), Qt::Key_Return);
    }

    FolderFixture folder;
    ButtonPresser presser;
    // The window's file operations; the system's own when left empty.
    std::shared_ptr<FileOperations> operations;
    QString savedFolder;
    std::unique_ptr<Form1> form;
};
