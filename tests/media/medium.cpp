/*
 * Sets up one file system by name under a temporary base folder and gives the tests an empty work
 * folder in it; with VELNIX_MEDIUM_DIR set, it makes the work folder in that place and mounts
 * nothing. The constructor chains the mounts a medium needs. The first failure is kept in
 * m_failure and turns later mounts into no-ops, so the chain needs no checks between its steps.
 * The destructor empties the work folder and then unmounts in reverse order. freeBytes() and
 * largeFileSize() let tests fit their files to the medium.
 */
#include "medium.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <thread>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

QByteArray externalFolder(Medium::Room room)
{
    return qgetenv(room == Medium::Small ? "VELNIX_MEDIUM_SMALL_DIR" : "VELNIX_MEDIUM_DIR");
}

} // namespace

QStringList Medium::names()
{
    // An external place is a single medium. Its name decides which name-based expectations the
    // tests apply, and "external" matches none of them.
    if (!qEnvironmentVariableIsEmpty("VELNIX_MEDIUM_DIR")) {
        const QString name = qEnvironmentVariable("VELNIX_MEDIUM_NAME");
        return { name.isEmpty() ? u"external"_s : name };
    }
    return { u"tmpfs"_s,   u"ext4"_s,      u"xfs"_s,        u"btrfs"_s,
             u"overlay"_s, u"bindfs"_s,    u"exfat-fuse"_s, u"fat32-fusefat"_s,
             u"ntfs-3g"_s, u"sftp-ext4"_s, u"sftp-exfat"_s };
}

Medium::Medium(const QString &name, Room room) : m_name(name)
{
    m_external = !qEnvironmentVariableIsEmpty("VELNIX_MEDIUM_DIR");
    if (m_external) {
        const QByteArray given = externalFolder(room);
        // VELNIX_MEDIUM_DIR alone makes the medium external, so a test that needs little room
        // cannot fall back on a mount of its own here.
        if (given.isEmpty()) {
            m_failure = u"this needs a medium with little room: set VELNIX_MEDIUM_SMALL_DIR"_s;
            return;
        }
        // mkdtemp() writes the final name over the X's in this array.
        m_folder = given + "/velnix-test-XXXXXX";
        if (!::mkdtemp(m_folder.data())) {
            m_failure = u"cannot make a folder in "_s + QFile::decodeName(given);
            // An empty folder name tells the destructor that there is nothing to remove.
            m_folder.clear();
        }
        return;
    }

    const bool small = room == Small;
    using K = ScopedMount::Kind;
    if (name == u"tmpfs") {
        mount(K::Tmpfs, "mnt", small ? "size=4m" : "size=512m");
    } else if (name == u"ext4") {
        mount(K::Ext4, "mnt", small ? 8 : 512);
    } else if (name == u"xfs") {
        // The same size even when little room is wanted; leaveRoom() below then fills up the
        // surplus. The same goes for btrfs.
        mount(K::Xfs, "mnt", 300); // mkfs.xfs makes nothing smaller
    } else if (name == u"btrfs") {
        mount(K::Btrfs, "mnt", 256);
    } else if (name == u"overlay") {
        // An overlay has no size of its own, so a small tmpfs goes under its layers first. bindfs
        // below works the same way.
        m_base.makeFolder("layers");
        if (small)
            mount(K::Tmpfs, "layers", "size=4m");
        mount(K::Overlay, "mnt", {}, m_base.pathOf("layers"));
    } else if (name == u"bindfs") {
        m_base.makeFolder("source");
        if (small)
            mount(K::Tmpfs, "source", "size=4m");
        mount(K::Bindfs, "mnt", {}, m_base.pathOf("source"));
    } else if (name == u"exfat-fuse") {
        mount(K::Exfat, "mnt", small ? 8 : 128);
    } else if (name == u"fat32-fusefat") {
        mount(K::Fat32, "mnt", small ? 8 : 64);
    } else if (name == u"ntfs-3g") {
        mount(K::Ntfs, "mnt", small ? 8 : 128);
    } else if (name == u"sftp-ext4" || name == u"sftp-exfat") {
        // The file system to be served must be mounted before the share that shows it.
        mount(name == u"sftp-ext4" ? K::Ext4 : K::Exfat, "served", small ? 8 : 128);
        mount(K::Sftp, "mnt", {}, m_base.pathOf("served"));
    } else {
        m_failure = u"no such medium: "_s + name;
    }
    if (!mounted())
        return;
    if (small)
        leaveRoom(4 << 20);
    m_folder = m_base.pathOf("mnt") + "/work";
    if (::mkdir(m_folder.constData(), 0755) != 0)
        m_failure = u"cannot make a folder on the medium"_s;
}

Medium::~Medium()
{
    if (!m_folder.isEmpty())
        QDir(QFile::decodeName(m_folder)).removeRecursively();
    while (!m_mounts.empty())
        m_mounts.pop_back(); // the last one mounted goes first
}

// The folder may exist already, as "layers" and "source" do; mkdir() then fails without harm.
QByteArray Medium::mountPoint(const QByteArray &name) const
{
    const QByteArray path = m_base.pathOf(name);
    ::mkdir(path.constData(), 0755);
    return path;
}

void Medium::mount(ScopedMount::Kind kind, const QByteArray &name, int imageMiB)
{
    if (m_failure.isEmpty())
        m_mounts.push_back(std::make_unique<ScopedMount>(kind, imageMiB, mountPoint(name)));
    mounted();
}

void Medium::mount(ScopedMount::Kind kind, const QByteArray &name, const QByteArray &options,
                   const QByteArray &source)
{
    if (m_failure.isEmpty())
        m_mounts.push_back(std::make_unique<ScopedMount>(kind, mountPoint(name), options, source));
    mounted();
}

// Looking at the last mount is enough, because nothing is mounted after a failure. The first
// reason is kept.
bool Medium::mounted()
{
    if (m_failure.isEmpty() && !m_mounts.empty() && !m_mounts.back()->failure().empty())
        m_failure = QString::fromStdString(m_mounts.back()->failure());
    return m_failure.isEmpty();
}

// Where a file system cannot be made small, a filler takes most of it.
void Medium::leaveRoom(qint64 bytes)
{
    // Runs before m_folder is set, so the room is measured at the mount point. With 300 MiB free
    // and 4 MiB wanted, the filler takes 296.
    const qint64 surplus = freeBytes() - bytes;
    if (surplus <= 0)
        return;
    m_filler = m_base.pathOf("mnt") + "/filler";
    const int file = ::open(m_filler.constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (file < 0)
        return;
    if (::fallocate(file, 0, 0, surplus) != 0)
        ::ftruncate(file, 0); // the medium stays as it is, only roomier
    ::close(file);
}

qint64 Medium::freeBytes() const
{
    const QByteArray folder = m_folder.isEmpty() ? m_base.pathOf("mnt") : m_folder;
    struct statvfs st;
    if (::statvfs(folder.constData(), &st) != 0)
        return 0;
    if (st.f_blocks > 0) // root may use the blocks kept back for it
        return qint64(::geteuid() == 0 ? st.f_bfree : st.f_bavail) * qint64(st.f_frsize);
    // fusefat tells nothing of its room: fill it once to find out.
    const QByteArray probe = folder + "/.room-probe";
    // Writes blocks of 256 KiB until one fails and adds up what was taken, short writes included.
    // The probe is removed before returning, so the room is free again.
    const int file = ::open(probe.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (file < 0)
        return 0;
    const QByteArray block(256 << 10, '\0');
    qint64 room = 0;
    for (ssize_t written; (written = ::write(file, block.constData(), block.size())) > 0;)
        room += written;
    ::close(file);
    ::unlink(probe.constData());
    return room;
}

qint64 Medium::largeFileSize() const
{
    // fusefat writes a few MiB a second.
    if (m_name.contains(u"fusefat"))
        return 6 << 20;
    if (m_external)
        return 16 << 20;
    // The kernel's own drivers copy quickly enough to be killed midway only
    // in a large file.
    if (m_name == u"tmpfs" || m_name == u"ext4")
        return 160 << 20;
    return 48 << 20;
}

// The share is mounted after the file system it serves, so the last mount is the one with the
// client's log.
QByteArray Medium::clientLog() const
{
    return m_name.startsWith(u"sftp") && !m_mounts.empty() ? m_mounts.back()->clientLog()
                                                           : QByteArray();
}

// FUSE drivers may keep a deleted file that is still open under such a name until it is closed.
// The wait ends after 5 seconds at the latest, and names still there are then left for the
// caller's checks to report.
void waitForTheDriversHiddenNames(const QByteArray &folder)
{
    QElapsedTimer waited;
    waited.start();
    const auto driversOwn = [&folder] {
        const QList<QByteArray> names = namesIn(folder);
        return std::any_of(names.begin(), names.end(),
                           [](const QByteArray &name) { return name.startsWith(".fuse_hidden"); });
    };
    while (driversOwn() && waited.elapsed() < 5000)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// gtest allows only letters, digits and underscores in these names, so ntfs-3g becomes ntfs_3g.
std::string mediumNameOf(const testing::TestParamInfo<QString> &info)
{
    QString name = info.param;
    name.replace(u'-', u'_');
    return name.toStdString();
}
