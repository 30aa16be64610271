#pragma once

#include <QFile>
#include <QObject>

// Tells when anything is mounted or unmounted: the kernel marks the open
// mount table then (poll tells it as an exceptional condition).
class MountTableWatch : public QObject
{
    Q_OBJECT

public:
    explicit MountTableWatch(QObject *parent = nullptr);

    // false where there is no /proc: nothing is told, and the volumes are
    // to be read again whenever they are needed.
    bool isWatching() const { return m_mountTable.isOpen(); }

Q_SIGNALS:
    void changed();

private:
    QFile m_mountTable;
};
