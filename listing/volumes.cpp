#include "volumes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

bool isDiskFileSystem(const QByteArray &type)
{
    static const QSet<QByteArray> types = {
        "ext2",  "ext3", "ext4",  "xfs",     "btrfs",   "f2fs",       "vfat",
        "exfat", "ntfs", "ntfs3", "fuseblk", "hfsplus", "udf",        "iso9660",
        "nfs",   "nfs4", "cifs",  "smb3",    "zfs",     "fuse.sshfs",
    };
    return types.contains(type);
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
    return QFile::decodeName(unescape(field, "\\", 3, 8));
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
        byPath.insert(mountPoint, { mountPoint, labelsByDevice.value(device) });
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

    QMap<QString, QString> labels;
    const QDir byLabel(u"/dev/disk/by-label"_s);
    for (const QFileInfo &link : byLabel.entryInfoList(QDir::System | QDir::Files)) {
        const QString device = link.symLinkTarget();
        if (!device.isEmpty())
            labels.insert(
                    device,
                    QString::fromUtf8(unescape(QFile::encodeName(link.fileName()), "\\x", 2, 16)));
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
