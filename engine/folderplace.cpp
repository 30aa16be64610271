#include "folderplace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

// Where a batch of another machine may be at work in the same folder.
bool isNetworkType(const QByteArray &type)
{
    static const QSet<QByteArray> types = {
        "nfs",
        "nfs4",
        "cifs",
        "smb3",
        "smbfs",
        "ncpfs",
        "9p",
        "virtiofs", // the host's folder in a virtual machine
        "vboxsf",
        "vmhgfs",
        "ceph",
        "afs",
        "coda",
        "lustre",
        "glusterfs",
        "gfs2", // cluster file systems: several machines write one disk
        "ocfs2",
        "gpfs",
        "beegfs",
        "orangefs",
        "davfs",
        "fuse.sshfs",
        "fuse.rclone",
        "fuse.smbnetfs",
        "fuse.gvfsd-fuse",
        "fuse.davfs2",
        "fuse.curlftpfs",
        "fuse.s3fs",
        "fuse.gcsfuse",
        "fuse.goofys",
        "fuse.glusterfs",
        "fuse.ceph",
        "fuse.ceph-fuse",
        "fuse.juicefs",
        "fuse.vmhgfs-fuse",
    };
    return types.contains(type);
}

// A source that names a share: host:path (NFS, sshfs), //server/share
// (CIFS), or an address.
bool namesShare(const QByteArray &source)
{
    return source.startsWith("//") || source.contains("://")
            || (!source.startsWith('/') && source.contains(':'));
}

// A source that names the medium rather than the driver (tmpfs, proc,
// overlay...), whose mounts are told apart by their device numbers only.
bool namesMedium(const QByteArray &source)
{
    return source.startsWith('/') || namesShare(source);
}

// mountinfo writes space, tab, newline and backslash as \ooo (octal).
QByteArray unescaped(const QByteArray &field)
{
    QByteArray bytes;
    bytes.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        const auto isOctal = [&](qsizetype at) {
            return at < field.size() && field[at] >= '0' && field[at] <= '7';
        };
        if (field[i] == '\\' && isOctal(i + 1) && isOctal(i + 2) && isOctal(i + 3)) {
            bytes.append(char((field[i + 1] - '0') << 6 | (field[i + 2] - '0') << 3
                              | (field[i + 3] - '0')));
            i += 3;
            continue;
        }
        bytes.append(field[i]);
    }
    return bytes;
}

bool isInside(const QByteArray &path, const QByteArray &mountPoint)
{
    return mountPoint == "/" || path == mountPoint
            || (path.startsWith(mountPoint) && path[mountPoint.size()] == '/');
}

// The folder's path as the kernel knows it, which resolves every symbolic
// link; checked against the folder itself, as a folder removed or hidden
// by a mount since it was opened has no path that leads to it.
QByteArray realPathOf(int folder, const struct stat &identity)
{
    char buffer[PATH_MAX];
    const QByteArray link = "/proc/self/fd/" + QByteArray::number(folder);
    const ssize_t length = ::readlink(link.constData(), buffer, sizeof buffer);
    if (length <= 0 || size_t(length) >= sizeof buffer || buffer[0] != '/')
        return {};
    const QByteArray path(buffer, length);
    struct stat found;
    if (::stat(path.constData(), &found) != 0 || found.st_dev != identity.st_dev
        || found.st_ino != identity.st_ino)
        return {};
    return path;
}

struct Mount
{
    QByteArray device; // major:minor
    QByteArray root; // the mounted folder's path inside its file system
    QByteArray point;
    QByteArray type;
    QByteArray source;
};

// The mount that holds path: the one of the kernel's mount id where that is
// known, else of several mounts of the device (bind mounts) the one with
// the longest mount point that holds path. The id is asked first as Btrfs
// gives a subvolume's files a device number other than its mount's.
std::optional<Mount> mountHolding(const QByteArray &table, std::optional<quint64> id,
                                  const QByteArray &device, const QByteArray &path)
{
    std::optional<Mount> found;
    for (const QByteArray &line : table.split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        const qsizetype dash = fields.indexOf("-", 6);
        if (dash < 0 || dash + 2 >= fields.size())
            continue;
        if (id ? fields[0].toULongLong() != *id : fields[2] != device)
            continue;
        Mount mount { fields[2], unescaped(fields[3]), unescaped(fields[4]),
                      unescaped(fields[dash + 1]), unescaped(fields[dash + 2]) };
        if (!isInside(path, mount.point))
            continue;
        // Of two mounts on one point, the later one hides the earlier.
        if (!found || mount.point.size() >= found->point.size())
            found = std::move(mount);
    }
    return found;
}

std::optional<quint64> mountIdOf(int folder)
{
    struct statx identity;
    if (::statx(folder, "", AT_EMPTY_PATH | AT_STATX_DONT_SYNC, STATX_MNT_ID, &identity) != 0
        || !(identity.stx_mask & STATX_MNT_ID))
        return std::nullopt;
    return identity.stx_mnt_id;
}

// The file system's UUID where the desktop's device manager lists it: a
// card put back in may come as another device (/dev/sdc1 for /dev/sdb1),
// and be mounted by the kernel's driver one day and a FUSE driver the next.
QByteArray uuidOf(const QByteArray &source)
{
    if (!source.startsWith("/dev/"))
        return {};
    const QString device = QFileInfo(QFile::decodeName(source)).canonicalFilePath();
    if (device.isEmpty())
        return {};
    const QDir byUuid(QStringLiteral("/dev/disk/by-uuid"));
    const QFileInfoList links = byUuid.entryInfoList(QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo &link : links)
        if (link.canonicalFilePath() == device)
            return QFile::encodeName(link.fileName());
    return {};
}

} // namespace

FolderPlace FolderPlace::of(int folder)
{
    struct stat identity;
    if (::fstat(folder, &identity) != 0 || !S_ISDIR(identity.st_mode))
        return {};
    const QByteArray path = realPathOf(folder, identity);
    if (path.isEmpty())
        return {};
    QFile mountInfo(QStringLiteral("/proc/self/mountinfo"));
    if (!mountInfo.open(QIODevice::ReadOnly))
        return {};
    const QByteArray device = QByteArray::number(major(identity.st_dev)) + ':'
            + QByteArray::number(minor(identity.st_dev));
    const QByteArray table = mountInfo.readAll();
    std::optional<Mount> mount = mountHolding(table, mountIdOf(folder), device, path);
    if (!mount)
        mount = mountHolding(table, std::nullopt, device, path);
    if (!mount)
        return {};

    QByteArray inside = mount->root;
    const QByteArray below = mount->point == "/" ? path : path.mid(mount->point.size());
    if (!below.isEmpty() && below != "/")
        inside = (inside.endsWith('/') ? inside.chopped(1) : inside) + below;

    FolderPlace place;
    // A device number is given anew at each mount: it stands for the medium
    // only as long as it stays mounted.
    if (const QByteArray uuid = uuidOf(mount->source); !uuid.isEmpty())
        place.key = "uuid" + QByteArray(1, '\0') + uuid + '\0' + inside;
    else
        place.key = mount->type + '\0'
                + (namesMedium(mount->source) ? mount->source : mount->device) + '\0' + inside;
    place.path = path;
    place.type = mount->type;
    place.shared = isNetworkType(mount->type)
            || (mount->type.startsWith("fuse") && namesShare(mount->source));
    return place;
}
