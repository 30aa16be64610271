#pragma once

#include "volumes.h"

#include <QComboBox>

// Drive1: the mounted volumes a user would call drives, "/" first.
class DriveListBox : public QComboBox
{
    Q_OBJECT

public:
    explicit DriveListBox(QWidget *parent = nullptr);

    void setVolumes(const QList<Volume> &volumes);
    QStringList rootPaths() const;

    // The chosen volume's root path, in a form Dir1 takes as a folder.
    QString drive() const;
    // Shows the volume that holds path, without announcing a change.
    void showVolumeOf(const QString &path);
};
