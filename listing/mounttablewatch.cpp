/*
 * Passes the kernel's mark on the mount table on as changed(), without reading the table.
 */
#include "mounttablewatch.h"

#include <QSocketNotifier>

MountTableWatch::MountTableWatch(QObject *parent)
    : QObject(parent), m_mountTable(QStringLiteral("/proc/self/mountinfo"))
{
    if (!m_mountTable.open(QIODevice::ReadOnly))
        return;
    // Uses the file's own descriptor, so m_mountTable has to stay open.
    auto *notifier = new QSocketNotifier(m_mountTable.handle(), QSocketNotifier::Exception, this);
    connect(notifier, &QSocketNotifier::activated, this, &MountTableWatch::changed);
}
