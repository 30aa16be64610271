#include "volumes.h"

#include "pathtext.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <sys/stat.h>
#include <sys/sysmacros.h>

using namespace Qt::StringLiterals;

namespace {

bool isDiskFileSystem(const QByteArray &type)
{
    static const QSet<QByteArray> types = {
        "ext2",    "ext3", "ext4",  "xfs",  "btrfs",   "f2fs",    "vfat",
        "exfat",   "ntfs", "ntfs3", "fuse", "fuseblk", "hfsplus", "udf",
        "iso9660", "nfs",  "nfs4",  "cifs", "smb3",    "zfs",     "overlay",
    };
    // FUSE drivers name themselves fuse.<driver>: sshfs, fusefat, bindfs, and
    // the desktop's bridges to SMB shares and phones. The document portal
    // and lxcfs hold nothing a user would rename.
    static const QSet<QByteArray> notDrives = { "fuse.portal", "fuse.lxcfs" };
    return types.contains(type) || (type.startsWith("fuse.") && !notDrives.contains(type));
}

// Whether path is folder itself or lies below it.
bool isInside(const QString &path, const QString &folder)
{
    return folder == u"/"_s || path == folder || path.startsWith(folder + u'/');
}

bool isSystemPath(const QString &path)
{
    static const QStringList hidden
            = { u"/boot"_s, u"/snap"_s, u"/var/lib/docker"_s, u"/var/lib/containers"_s, u"/proc"_s,
                u"/sys"_s,  u"/dev"_s,  u"/run/snapd"_s };
    return std::any_of(hidden.begin(), hidden.end(),
                       [&](const QString &folder) { return isInside(path, folder); });
}

// Undoes escapes of unusual characters: mountinfo writes them as \ooo
// (octal), udev's link names as \xhh (hexadecimal).
QByteArray unescape(const QByteArray &text, QByteArrayView introducer, int digits, int base)
{
    QByteArray bytes;
    const qsizetype escapeLength = introducer.size() + digits;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (i + escapeLength <= text.size() && text.sliced(i).startsWith(introducer)) {
            bool ok = false;
            const int value = text.mid(i + introducer.size(), digits).toInt(&ok, base);
            if (ok) {
                bytes.append(char(value));
                i += escapeLength - 1;
                continue;
            }
        }
        bytes.append(text[i]);
    }
    return bytes;
}

QString fromMountInfo(const QByteArray &field)
{
    return pathText(unescape(field, "\\", 3, 8));
}

} // namespace

QList<Volume> volumesFromMountInfo(const QByteArray &mountInfo,
                                   const QMap<QString, QString> &labelsByDevice)
{
    QMap<QString, Volume> byPath; // a later mount over the same path wins
    for (const QByteArray &line : mountInfo.split('\n')) {
        // id parent major:minor root mountpoint options [optional...] - type source superoptions
        const QList<QByteArray> fields = line.split(' ');
        const qsizetype dash = fields.indexOf("-");
        if (fields.size() < 7 || dash < 6 || dash + 2 >= fields.size())
            continue;
        const QByteArray &root = fields[3];
        const QString mountPoint = fromMountInfo(fields[4]);
        const QByteArray &type = fields[dash + 1];
        const QString device = fromMountInfo(fields[dash + 2]);
        // "/" is always offered, whatever lies under it.
        if (mountPoint != u"/"_s
            && (!isDiskFileSystem(type) || root != "/" || isSystemPath(mountPoint)))
            continue;
        // A label is found by the device's path or, where the table names it
        // otherwise (LVM and LUKS volumes by their /dev/mapper names), by its
        // device number.
        const QString label = labelsByDevice.value(
                device, labelsByDevice.value(QString::fromLatin1(fields[2])));
        byPath.insert(mountPoint, { mountPoint, label });
    }
    if (!byPath.contains(u"/"_s))
        byPath.insert(u"/"_s, { u"/"_s, {} });
    return byPath.values(); // sorted by path, so "/" comes first
}

QList<Volume> mountedVolumes()
{
    QFile mountInfo(u"/proc/self/mountinfo"_s);
    QByteArray table;
    if (mountInfo.open(QIODevice::ReadOnly))
        table = mountInfo.readAll();
    // else: no /proc; "/" alone is still offered

    // Only device nodes are looked at here, never the mounts themselves.
    QMap<QString, QString> labels;
    const QDir byLabel(u"/dev/disk/by-label"_s);
    for (const QFileInfo &link : byLabel.entryInfoList(QDir::System | QDir::Files)) {
        const QString label
                = QString::fromUtf8(unescape(QFile::encodeName(link.fileName()), "\\x", 2, 16));
        const QString device = link.symLinkTarget();
        if (!device.isEmpty())
            labels.insert(device, label);
        struct stat node;
        if (::stat(QFile::encodeName(link.absoluteFilePath()).constData(), &node) == 0
            && S_ISBLK(node.st_mode))
            labels.insert(u"%1:%2"_s.arg(major(node.st_rdev)).arg(minor(node.st_rdev)), label);
    }
    return volumesFromMountInfo(table, labels);
}

QString volumeRootOf(const QString &path, const QStringList &rootPaths)
{
    QString best = u"/"_s;
    for (const QString &root : rootPaths)
        if (isInside(path, root) && root.size() > best.size())
            best = root;
    return best;
}
