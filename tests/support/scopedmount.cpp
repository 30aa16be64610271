#include "scopedmount.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <sys/mount.h>
#include <unistd.h>

namespace {

// Runs a command; on failure returns what it said.
QString run(const QString &program, const QStringList &arguments)
{
    QString executable = QStandardPaths::findExecutable(program);
    if (executable.isEmpty())
        executable = QStandardPaths::findExecutable(
                program, { QStringLiteral("/usr/sbin"), QStringLiteral("/sbin") });
    if (executable.isEmpty())
        return program + QStringLiteral(" is not installed (tools/install-deps installs it)");
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(executable, arguments);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0)
        return program + QStringLiteral(" failed: ") + QString::fromLocal8Bit(process.readAll());
    return {};
}

} // namespace

ScopedMount::ScopedMount(Kind kind, const QByteArray &mountPoint, const QByteArray &options,
                         const QByteArray &source, const std::function<void()> &setUp)
    : m_mountPoint(mountPoint)
{
    if (::geteuid() != 0) {
        m_failure = QStringLiteral("mounting needs root (CI runs as root)");
        return;
    }
    const QString point = QString::fromLocal8Bit(mountPoint);
    switch (kind) {
    case Tmpfs:
    case ReadOnlyTmpfs:
        if (::mount("tmpfs", mountPoint.constData(), "tmpfs", 0, options.constData()) != 0) {
            m_failure = QStringLiteral("tmpfs mount refused: ")
                    + QString::fromLocal8Bit(strerror(errno));
            return;
        }
        m_mounted = true;
        if (setUp)
            setUp();
        if (kind == ReadOnlyTmpfs
            && ::mount(nullptr, mountPoint.constData(), nullptr, MS_REMOUNT | MS_RDONLY,
                       options.constData())
                    != 0)
            m_failure = QStringLiteral("read-only remount refused");
        return;
    case Bindfs:
        m_failure = run(
                QStringLiteral("bindfs"),
                { QStringLiteral("--no-allow-other"), QString::fromLocal8Bit(source), point });
        m_mounted = m_failure.isEmpty();
        return;
    case Btrfs: {
        m_image = mountPoint + ".img";
        QFile image(QString::fromLocal8Bit(m_image));
        if (!image.open(QIODevice::WriteOnly) || !image.resize(128 << 20)) {
            m_failure = QStringLiteral("cannot make the image file");
            return;
        }
        image.close();
        m_failure = run(QStringLiteral("mkfs.btrfs"),
                        { QStringLiteral("-q"), QString::fromLocal8Bit(m_image) });
        if (m_failure.isEmpty())
            m_failure = run(QStringLiteral("mount"),
                            { QStringLiteral("-o"), QStringLiteral("loop"),
                              QString::fromLocal8Bit(m_image), point });
        m_mounted = m_failure.isEmpty();
        return;
    }
    }
}

ScopedMount::~ScopedMount()
{
    if (m_mounted && ::umount2(m_mountPoint.constData(), MNT_DETACH) != 0)
        run(QStringLiteral("fusermount3"),
            { QStringLiteral("-u"), QString::fromLocal8Bit(m_mountPoint) });
    if (!m_image.isEmpty())
        ::unlink(m_image.constData());
}
