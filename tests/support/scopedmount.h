#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

// A file system mounted for one test and unmounted at its end. Mounting
// needs root and a kernel that allows it; where it is not possible,
// failure() says why and the test skips with that reason.
class ScopedMount
{
public:
    enum Kind { Tmpfs, ReadOnlyTmpfs, Bindfs, Btrfs };

    // Mounts over mountPoint (an existing empty folder). For Bindfs, source is
    // the folder shown through the mount; for ReadOnlyTmpfs, setUp runs
    // before the mount turns read-only.
    ScopedMount(Kind kind, const QByteArray &mountPoint, const QByteArray &options = {},
                const QByteArray &source = {}, const std::function<void()> &setUp = {});
    ~ScopedMount();
    ScopedMount(const ScopedMount &) = delete;
    ScopedMount &operator=(const ScopedMount &) = delete;

    bool isMounted() const { return m_mounted; }
    std::string failure() const { return m_failure.toStdString(); }

private:
    QByteArray m_mountPoint;
    QByteArray m_image;
    QString m_failure;
    bool m_mounted = false;
};
