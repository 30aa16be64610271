#include "drivelistbox.h"

#include "drivelistboxaccessible.h"
#include "mounttablewatch.h"

#include <QSignalBlocker>

DriveListBox::DriveListBox(QWidget *parent) : QComboBox(parent)
{
    DriveListBoxAccessible::install();
    setVolumes(mountedVolumes());
    // Without a watch the list is read again each time it drops down.
    connect(new MountTableWatch(this), &MountTableWatch::changed, this,
            &DriveListBox::refreshVolumes);
}

void DriveListBox::setVolumes(const QList<Volume> &volumes)
{
    const QSignalBlocker blocker(this);
    m_volumes = volumes;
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
    // No folder open, no volume chosen: picking any one then opens it.
    setCurrentIndex(path.isEmpty() ? -1 : findData(volumeRootOf(path, rootPaths())));
}

void DriveListBox::refreshVolumes()
{
    const QList<Volume> volumes = mountedVolumes();
    if (volumes == m_volumes)
        return;
    const QString chosen = drive();
    setVolumes(volumes);
    const int kept = findData(chosen);
    {
        const QSignalBlocker blocker(this);
        setCurrentIndex(kept);
    }
    // The chosen volume going opens nothing the user did not choose: the
    // folder list tells what is open now.
    Q_EMIT volumesChanged();
}

void DriveListBox::showPopup()
{
    refreshVolumes();
    QComboBox::showPopup();
}
