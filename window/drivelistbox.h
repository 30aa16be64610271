#pragma once

#include "volumes.h"

#include <QComboBox>

// Drive1: the mounted volumes a user would call drives, "/" first. The
// list follows the mount table while the program runs: a volume mounted
// later appears and one unmounted goes; when the chosen one goes, none is
// chosen until the user picks one.
class DriveListBox : public QComboBox
{
    Q_OBJECT

public:
    explicit DriveListBox(QWidget *parent = nullptr);

    void setVolumes(const QList<Volume> &volumes);
    QStringList rootPaths() const;

    // The chosen volume's root path, in a form Dir1 takes as a folder.
    QString drive() const;
    // Shows the volume that holds path, without announcing a change; none
    // for an empty path.
    void showVolumeOf(const QString &path);

    // Reads the mount table again and updates the list if it changed.
    void refreshVolumes();

    void showPopup() override;

Q_SIGNALS:
    // The volumes listed changed (rootPaths() tells the new ones); sent
    // before any change of the chosen volume that follows from it.
    void volumesChanged();

private:
    QList<Volume> m_volumes;
};
