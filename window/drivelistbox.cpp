#include "drivelistbox.h"

#include <QSignalBlocker>

DriveListBox::DriveListBox(QWidget *parent) : QComboBox(parent)
{
    setVolumes(mountedVolumes());
}

void DriveListBox::setVolumes(const QList<Volume> &volumes)
{
    const QSignalBlocker blocker(this);
    clear();
    for (const Volume &volume : volumes) {
        const QString text = volume.label.isEmpty()
                ? volume.rootPath
                : QStringLiteral("%1 [%2]").arg(volume.rootPath, volume.label);
        addItem(text, volume.rootPath);
    }
}

QStringList DriveListBox::rootPaths() const
{
    QStringList roots;
    for (int i = 0; i < count(); ++i)
        roots.append(itemData(i).toString());
    return roots;
}

QString DriveListBox::drive() const
{
    return currentData().toString();
}

void DriveListBox::showVolumeOf(const QString &path)
{
    const QSignalBlocker blocker(this);
    setCurrentIndex(findData(volumeRootOf(path, rootPaths())));
}
