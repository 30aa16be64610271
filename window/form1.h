#pragma once

#include "batchinputs.h"

#include <QWidget>

#include <array>

class DriveListBox;
class FolderListBox;
class FileListBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The program's one window: volume, folder and file list on top, the search
// and replacement boxes below, the rename and copy buttons at the right.
class Form1 : public QWidget, private TextBoxes
{
    Q_OBJECT

public:
    explicit Form1(QWidget *parent = nullptr);

private Q_SLOTS:
    void Drive1_Change();
    void Dir1_Change();
    void Text1_Change(int Index);
    void Command1_Click(int Index);

private:
    QString text(Box box) const override;

    void placeControls();
    void openStartFolder();

    DriveListBox *Drive1;
    FolderListBox *Dir1;
    FileListBox *File1;
    std::array<QLabel *, 3> Label1;
    std::array<QLineEdit *, 3> Text1;
    std::array<QPushButton *, 2> Command1;
};
