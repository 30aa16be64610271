#include "drivelistbox.h"

#include <QSignalBlocker>
#include <QSocketNotifier>

DriveListBox::DriveListBox(QWidget *parent)
    : QComboBox(parent), m_mountTable(QStringLiteral("/proc/self/mountinfo"))
{
    setVolumes(mountedVolumes());
    if (m_mountTable.open(QIODevice::ReadOnly)) {
        auto *notifier
                = new QSocketNotifier(m_mountTable.handle(), QSocketNotifier::Exception, this);
        connect(notifier, &QSocketNotifier::activated, this, &DriveListBox::refreshVolumes);
    }
    // else: no /proc; the list is read again each time it drops down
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
    setCurrentIndex(findData(volumeRootOf(path, rootPaths())));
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
    Q_EMIT volumesChanged();
    if (kept < 0)
        setCurrentIndex(findData(volumeRootOf(chosen, rootPaths())));
}

void DriveListBox::showPopup()
{
    refreshVolumes();
    QComboBox::showPopup();
}
