#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <sys/types.h>

// A file system mounted for one test and unmounted at its end, also when
// the test fails: FUSE drivers are unmounted, loop devices detached and
// servers that the mount started are stopped by their process ids. Mounting
// needs root and a kernel that allows it; where it is not possible,
// failure() says why and the test skips with that reason.
class ScopedMount
{
public:
    enum Kind {
        Tmpfs,
        ReadOnlyTmpfs,
        Bindfs, // source shown through the mount
        Btrfs, // the kernel's drivers on an image file
        Ext4,
        Xfs,
        Exfat, // FUSE drivers: exfat-fuse and ntfs-3g on a loop device,
        Fat32, // fusefat on the image file
        Ntfs,
        Overlay, // source holds lower/, upper/ and work/
        Sftp, // sshfs to a private sshd on a free local port, serving source
    };

    // Mounts over mountPoint (an existing empty folder). For ReadOnlyTmpfs,
    // setUp runs before the mount turns read-only.
    ScopedMount(Kind kind, const QByteArray &mountPoint, const QByteArray &options = {},
                const QByteArray &source = {}, const std::function<void()> &setUp = {});
    // A file system made on a sparse image file of this size next to
    // mountPoint, labelled where label is given. (The size comes second so
    // that a call of the other form with {} options cannot land here.)
    ScopedMount(Kind kind, int imageMiB, const QByteArray &mountPoint,
                const QByteArray &label = {});
    ~ScopedMount();
    ScopedMount(const ScopedMount &) = delete;
    ScopedMount &operator=(const ScopedMount &) = delete;

    bool isMounted() const { return m_mounted; }
    std::string failure() const { return m_failure.toStdString(); }
    QByteArray mountPoint() const { return m_mountPoint; }
    // The sshfs process of an Sftp mount, which a test may stop to make the
    // mount hang as a dead server does.
    pid_t sshfsProcess() const { return m_sshfs; }
    // The sshd of an Sftp mount; each connection is a child of it.
    pid_t serverProcess() const { return m_sshd; }
    // What sshfs of an Sftp mount writes, its requests where
    // VELNIX_SSHFS_DEBUG is set.
    QByteArray clientLog() const { return m_serverFolder + "/sshfs.log"; }
    // The loop device under an Exfat or Ntfs mount, else empty.
    QByteArray device() const { return m_loopDevice; }

    // Unmounts an Exfat or Ntfs medium and mounts it again at mountPoint (an
    // existing empty folder, or the same one), as a card taken out and put
    // back comes back: through the same loop device, or through a fresh one
    // of the same image, as another card reader gives it. False where it
    // cannot; failure() then says why, and the mount is cleaned up as ever.
    bool mountAgain(Kind kind, const QByteArray &mountPoint, bool freshDevice);

private:
    void mountImage(Kind kind, int imageMiB, const QByteArray &label);
    void mountSftp(const QByteArray &served);
    void unmount();

    QByteArray m_mountPoint;
    QByteArray m_image;
    QByteArray m_loopDevice;
    QByteArray m_serverFolder; // keys, configuration and logs of sshd
    pid_t m_sshd = -1;
    pid_t m_sshfs = -1;
    QString m_failure;
    bool m_mounted = false;
};
