#include "mediumtrash.h"

#include "filedescriptor.h"

#include <QList>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <optional>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

namespace {

// Each try adds a file to info/ and takes it away again.
constexpr int nameAttempts = 1000;

bool isBareName(const QByteArray &name)
{
    return !name.isEmpty() && name != "." && name != ".." && !name.contains('/')
            && !name.contains('\0');
}

struct Identity
{
    dev_t device = 0;
    ino_t inode = 0;
    std::optional<quint64> mount;
};

int identify(int at, const char *path, int flags, Identity &identity)
{
    struct statx found;
    if (::statx(at, path, flags, STATX_INO | STATX_MNT_ID, &found) != 0)
        return errno;
    identity.device = makedev(found.stx_dev_major, found.stx_dev_minor);
    identity.inode = found.stx_ino;
    if (found.stx_mask & STATX_MNT_ID)
        identity.mount = found.stx_mnt_id;
    return 0;
}

// Whether a rename can go from one to the other. Two mounts of one device
// (bind mounts) refuse it as two media do, and so do two Btrfs subvolumes,
// which show as two devices on one mount.
bool onOneMount(const Identity &a, const Identity &b)
{
    return a.device == b.device && (!a.mount || !b.mount || *a.mount == *b.mount);
}

QByteArray parentOf(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    return slash > 0 ? path.left(slash) : QByteArray("/");
}

// The folder's path as the kernel knows it, every symbolic link resolved;
// checked against the folder, as one removed since it was opened has none.
int realPathOf(int folder, const Identity &identity, QByteArray &path)
{
    char buffer[PATH_MAX];
    const QByteArray link = "/proc/self/fd/" + QByteArray::number(folder);
    const ssize_t length = ::readlink(link.constData(), buffer, sizeof buffer);
    if (length < 0)
        return errno;
    if (length == 0 || size_t(length) >= sizeof buffer || buffer[0] != '/')
        return ENOENT;
    path = QByteArray(buffer, length);
    Identity found;
    if (const int error = identify(AT_FDCWD, path.constData(), 0, found))
        return error;
    return found.device == identity.device && found.inode == identity.inode ? 0 : ENOENT;
}

QByteArray homeTrashPath()
{
    QByteArray data = qgetenv("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is to be ignored.
    if (!data.startsWith('/')) {
        QByteArray home = qgetenv("HOME");
        if (!home.startsWith('/')) {
            passwd entry;
            passwd *user = nullptr;
            std::vector<char> buffer(16384);
            if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &user) != 0 || !user
                || !user->pw_dir || user->pw_dir[0] != '/')
                return {};
            home = user->pw_dir;
        }
        data = home + "/.local/share";
    }
    while (data.size() > 1 && data.endsWith('/'))
        data.chop(1);
    return data == "/" ? QByteArray("/Trash") : data + "/Trash";
}

// Whether the home trash, or the nearest folder above it that exists, is on
// the folder's mount.
bool homeTrashTakes(const QByteArray &trash, const Identity &folder)
{
    for (QByteArray at = trash;; at = parentOf(at)) {
        Identity found;
        const int error = identify(AT_FDCWD, at.constData(), 0, found);
        if (error == 0)
            return onOneMount(found, folder);
        if (error != ENOENT || at == "/")
            return false;
    }
}

// Makes path and the folders above it that are missing, as the user's own.
int makeFolders(const QByteArray &path)
{
    QList<QByteArray> missing;
    struct stat found;
    for (QByteArray at = path; ::stat(at.constData(), &found) != 0; at = parentOf(at)) {
        if (errno != ENOENT || at == "/")
            return errno;
        missing.prepend(at);
    }
    for (const QByteArray &folder : missing)
        if (::mkdir(folder.constData(), 0700) != 0 && errno != EEXIST)
            return errno;
    return 0;
}

// The topmost folder above path that is on the folder's mount.
int topOfMount(const QByteArray &path, const Identity &folder, QByteArray &top)
{
    top = path;
    while (top != "/") {
        const QByteArray parent = parentOf(top);
        Identity found;
        if (const int error = identify(AT_FDCWD, parent.constData(), AT_SYMLINK_NOFOLLOW, found))
            return error;
        if (!onOneMount(found, folder))
            break;
        top = parent;
    }
    return 0;
}

int checkOwnFolder(const struct stat &found)
{
    if (S_ISLNK(found.st_mode))
        return ELOOP;
    if (!S_ISDIR(found.st_mode))
        return ENOTDIR;
    return found.st_uid == ::geteuid() ? 0 : EPERM;
}

// 0 where name in parent is a folder of the user's own, ENOENT where it is
// missing. Links are never followed: on a medium that others write to,
// one could lead the trash into a folder of theirs.
int inspect(int parent, const char *name)
{
    struct stat found;
    if (::fstatat(parent, name, &found, AT_SYMLINK_NOFOLLOW) != 0)
        return errno;
    return checkOwnFolder(found);
}

int openOwnFolder(int parent, const char *name, int &fd)
{
    const int state = inspect(parent, name);
    if (state == ENOENT) {
        if (::mkdirat(parent, name, 0700) != 0 && errno != EEXIST)
            return errno;
    } else if (state != 0) {
        return state;
    }
    fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return errno;
    // Checked again on what was opened, in case the name was swapped since.
    struct stat found;
    if (::fstat(fd, &found) != 0)
        return errno;
    return checkOwnFolder(found);
}

// Opens files/ and info/, made where missing, once both are found fit: a
// trash refused leaves nothing new behind.
int openTrashFolders(int trash, int &files, int &info)
{
    for (const char *name : { "files", "info" }) {
        const int state = inspect(trash, name);
        if (state != 0 && state != ENOENT)
            return state;
    }
    if (const int error = openOwnFolder(trash, "files", files))
        return error;
    return openOwnFolder(trash, "info", info);
}

int openHomeTrash(const QByteArray &path, int &files, int &info)
{
    if (const int error = makeFolders(path))
        return error;
    // The home trash may be a link the user made to a folder of their own.
    const FileDescriptor trash(::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!trash.isOpen())
        return errno;
    struct stat found;
    if (::fstat(trash.get(), &found) != 0)
        return errno;
    if (found.st_uid != ::geteuid())
        return EPERM;
    return openTrashFolders(trash.get(), files, info);
}

int openTopTrash(const QByteArray &top, int &files, int &info)
{
    const FileDescriptor topFolder(::open(top.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!topFolder.isOpen())
        return errno;
    const QByteArray name = ".Trash-" + QByteArray::number(::geteuid());
    int trash = -1;
    const int error = openOwnFolder(topFolder.get(), name.constData(), trash);
    const FileDescriptor trashFolder(trash);
    if (error)
        return error;
    return openTrashFolders(trashFolder.get(), files, info);
}

QByteArray deletionDate()
{
    const time_t now = ::time(nullptr);
    struct tm local;
    char text[32];
    if (!::localtime_r(&now, &local) || !::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local))
        return {};
    return text;
}

int writeAll(int fd, const QByteArray &bytes)
{
    for (qsizetype written = 0; written < bytes.size();) {
        const ssize_t now = ::write(fd, bytes.constData() + written, bytes.size() - written);
        if (now < 0 && errno == EINTR)
            continue;
        if (now <= 0)
            return now < 0 ? errno : EIO;
        written += now;
    }
    // The info is on the medium before the file is in the trash, so that
    // a power cut cannot leave a trashed file that says nowhere whence.
    if (::fsync(fd) != 0 && errno != EINVAL && errno != ENOTSUP && errno != ENOSYS)
        return errno;
    return 0;
}

// Takes away the info file this call made, and nothing that took its name.
void withdraw(int info, const QByteArray &infoName, int made)
{
    struct stat ours, found;
    if (::fstat(made, &ours) == 0
        && ::fstatat(info, infoName.constData(), &found, AT_SYMLINK_NOFOLLOW) == 0
        && found.st_dev == ours.st_dev && found.st_ino == ours.st_ino)
        ::unlinkat(info, infoName.constData(), 0);
}

int moveIn(int folder, const QByteArray &name, int files, const QByteArray &trashName)
{
    if (::renameat2(folder, name.constData(), files, trashName.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
        return errno;
    // FUSE and NFS drivers may not refuse to replace; the kernel looked for
    // the name in files/ before it asked them, and other trashes take a
    // name in info/ before they use it in files/.
    return ::renameat(folder, name.constData(), files, trashName.constData()) == 0 ? 0 : errno;
}

// Cuts a name that leaves no room for the trash's suffixes, at the start of
// a character so that UTF-8 stays whole.
bool shorten(QByteArray &base)
{
    qsizetype size = base.size() - 16;
    while (size > 0 && (uchar(base[size]) & 0xC0) == 0x80)
        --size;
    if (size < 1)
        return false;
    base.truncate(size);
    return base != "." && base != "..";
}

// Opens the trash for a file in the folder, and tells the path its info
// file records.
int openTrashFor(int folder, const QByteArray &name, int &files, int &info,
                 QByteArray &originalPath)
{
    Identity identity;
    if (const int error = identify(folder, "", AT_EMPTY_PATH, identity))
        return error;
    QByteArray path;
    if (const int error = realPathOf(folder, identity, path))
        return error;
    const QByteArray homeTrash = homeTrashPath();
    int error = 0;
    if (!homeTrash.isEmpty() && homeTrashTakes(homeTrash, identity)) {
        originalPath = (path == "/" ? QByteArray() : path) + '/' + name;
        error = openHomeTrash(homeTrash, files, info);
    } else {
        // Paths from the top of the mount stay right where the medium is
        // mounted elsewhere.
        QByteArray top;
        if ((error = topOfMount(path, identity, top)))
            return error;
        originalPath = path == top ? name : path.mid(top == "/" ? 1 : top.size() + 1) + '/' + name;
        error = openTopTrash(top, files, info);
    }
    if (error)
        return error;
    // A trash on another mount would take a copy, not a rename.
    Identity trash;
    if ((error = identify(files, "", AT_EMPTY_PATH, trash)))
        return error;
    return onOneMount(trash, identity) ? 0 : EXDEV;
}

} // namespace

int moveToMediumTrash(int folder, const QByteArray &name, QByteArray *trashedAs)
{
    if (!isBareName(name))
        return EINVAL;
    // Nothing is made for a name that is not there.
    struct stat entry;
    if (::fstatat(folder, name.constData(), &entry, AT_SYMLINK_NOFOLLOW) != 0)
        return errno;
    int files = -1, info = -1;
    QByteArray originalPath;
    const int error = openTrashFor(folder, name, files, info, originalPath);
    const FileDescriptor filesFolder(files), infoFolder(info);
    if (error)
        return error;
    const QByteArray date = deletionDate();
    if (date.isEmpty())
        return EINVAL;
    const QByteArray content = "[Trash Info]\nPath=" + originalPath.toPercentEncoding("/")
            + "\nDeletionDate=" + date + "\n";

    // The name is taken by its info file, made new; only then is the file
    // moved in.
    QByteArray base = name;
    for (int attempt = 1; attempt <= nameAttempts;) {
        const QByteArray trashName = attempt == 1 ? base : base + '.' + QByteArray::number(attempt);
        const QByteArray infoName = trashName + ".trashinfo";
        const FileDescriptor made(::openat(info, infoName.constData(),
                                           O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                           0600));
        if (!made.isOpen()) {
            if (errno == EEXIST)
                ++attempt;
            else if (errno != ENAMETOOLONG || !shorten(base))
                return errno;
            continue;
        }
        int moved = writeAll(made.get(), content);
        if (moved == 0)
            moved = moveIn(folder, name, files, trashName);
        if (moved != 0) {
            withdraw(info, infoName, made.get());
            if (moved != EEXIST)
                return moved;
            ++attempt;
            continue;
        }
        if (trashedAs)
            *trashedAs = trashName;
        return 0;
    }
    return EEXIST;
}
