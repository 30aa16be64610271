#include "posixfileoperations.h"

#include "filedescriptor.h"
#include "mediumkind.h"
#include "mediumtrash.h"

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int resultOf(int systemCallResult)
{
    return systemCallResult == 0 ? 0 : errno;
}

// Small enough that progress moves and a stop is heard within a moment on
// slow media, large enough that the calls cost nothing next to the copying.
constexpr qint64 copyBlock = 8 << 20;

// An interrupted call has done nothing yet.
template<typename Call>
auto retryingInterrupts(Call call)
{
    for (;;) {
        const auto result = call();
        if (result >= 0 || errno != EINTR)
            return result;
    }
}

constexpr char journalSuffix[] = ".journal";
constexpr char historySuffix[] = ".history";

// Copies a file's data range by range and leaves its holes as holes, so
// that a copy takes no more room than its source.
class ContentCopy
{
public:
    ContentCopy(int in, int out, const CopyProgress &progress)
        : m_in(in), m_out(out), m_progress(progress)
    {
    }

    // Only the size seen at the start is copied: a file that keeps growing
    // would otherwise keep the copy going.
    int run(qint64 size)
    {
        qint64 position = 0; // how far the source is passed, holes included
        bool atEnd = false;
        while (position < size && !atEnd) {
            qint64 data = position;
            qint64 hole = size;
            if (const int error = nextData(data, hole, atEnd))
                return error;
            if (atEnd || data >= size)
                break;
            if (!passed(data))
                return ECANCELED;
            position = data;
            if (const int error = copyRange(position, std::min(hole, size), atEnd))
                return error;
            m_written = position;
        }
        return finish(size);
    }

private:
    // The range of data [data, hole) at or after data; atEnd where only
    // holes follow.
    int nextData(qint64 &data, qint64 &hole, bool &atEnd)
    {
        if (!m_seeksData)
            return 0;
        const off_t found = seek(data, SEEK_DATA);
        if (found < 0) {
            if (errno == ENXIO) {
                atEnd = true;
                return 0;
            }
            if (data == 0 && (errno == EINVAL || errno == EOPNOTSUPP || errno == ENOSYS)) {
                m_seeksData = false; // a medium that tells no holes: all of it is data
                return 0;
            }
            return errno;
        }
        const off_t end = seek(found, SEEK_HOLE);
        if (end < 0) {
            if (errno == ENXIO) { // the file got shorter meanwhile
                atEnd = true;
                return 0;
            }
            return errno;
        }
        data = found;
        hole = end;
        return 0;
    }

    off_t seek(qint64 offset, int whence) const
    {
        return retryingInterrupts([&] { return ::lseek(m_in, offset, whence); });
    }

    // Copies [position, end); atEnd where the source ends before.
    int copyRange(qint64 &position, qint64 end, bool &atEnd)
    {
        while (position < end) {
            const qint64 length = std::min(end - position, copyBlock);
            const ssize_t copied = m_inKernel ? copyInKernel(position, length)
                                              : copyThroughBuffer(position, length);
            if (copied < 0)
                return int(-copied);
            if (copied == 0) {
                atEnd = true;
                return 0;
            }
            position += copied;
            if (!passed(position))
                return ECANCELED;
        }
        return 0;
    }

    // Bytes copied, 0 at the source's end, or -errno.
    ssize_t copyInKernel(qint64 position, qint64 length)
    {
        loff_t from = position;
        loff_t to = position;
        const ssize_t copied = retryingInterrupts(
                [&] { return ::copy_file_range(m_in, &from, m_out, &to, size_t(length), 0); });
        if (copied > 0)
            return copied;
        // Some media answer 0 before the end; only a read tells the end
        // apart from data that would be left out of the copy.
        if (copied == 0)
            return copyThroughBuffer(position, length);
        if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP
            && errno != EBADF)
            return -errno;
        // Not offered for this pair of files: on from the same offset.
        m_inKernel = false;
        return copyThroughBuffer(position, length);
    }

    ssize_t copyThroughBuffer(qint64 position, qint64 length)
    {
        constexpr qint64 bufferSize = 256 * 1024;
        static thread_local char buffer[bufferSize];
        const ssize_t got = retryingInterrupts([&] {
            return ::pread(m_in, buffer, size_t(std::min(length, bufferSize)), position);
        });
        if (got < 0)
            return -errno;
        for (ssize_t written = 0; written < got;) {
            const ssize_t put = retryingInterrupts([&] {
                return ::pwrite(m_out, buffer + written, size_t(got - written), position + written);
            });
            if (put < 0)
                return -errno;
            written += put;
        }
        return got;
    }

    bool passed(qint64 position)
    {
        if (position - m_reported < copyBlock)
            return true;
        m_reported = position;
        return m_progress(position);
    }

    // A hole at the end has no data to write: the copy is given its size.
    int finish(qint64 size)
    {
        qint64 copySize = size;
        if (m_written < size) {
            struct stat st;
            if (::fstat(m_in, &st) != 0)
                return errno;
            copySize = std::min(copySize, qint64(st.st_size)); // got shorter meanwhile
        }
        if (m_written < copySize
            && retryingInterrupts([&] { return ::ftruncate(m_out, copySize); }) != 0)
            return errno;
        if (copySize != m_reported && !m_progress(copySize))
            return ECANCELED;
        return 0;
    }

    const int m_in;
    const int m_out;
    const CopyProgress &m_progress;
    qint64 m_written = 0; // end of the data written so far
    qint64 m_reported = 0;
    bool m_seeksData = true;
    bool m_inKernel = true;
};

} // namespace

namespace {

QByteArray readBootTag()
{
    QFile file(QStringLiteral("/proc/sys/kernel/random/boot_id"));
    // A random UUID made at each boot; its first 8 hex digits tell boots
    // apart.
    const QByteArray id = file.open(QIODevice::ReadOnly) ? file.read(8) : QByteArray();
    return id.size() == 8 ? id : QByteArray();
}

} // namespace

PosixFileOperations::PosixFileOperations(QByteArray journalFolder)
    : m_journalFolder(std::move(journalFolder)),
      m_historyFolder(m_journalFolder.isEmpty()
                              ? QByteArray()
                              : m_journalFolder.left(m_journalFolder.lastIndexOf('/') + 1)
                                      + "history"),
      m_bootTag(readBootTag())
{
}

QByteArray PosixFileOperations::defaultJournalFolder()
{
    QByteArray state = qgetenv("XDG_STATE_HOME");
    if (state.isEmpty() || !state.startsWith('/')) {
        const QByteArray home = qgetenv("HOME");
        if (home.isEmpty())
            return {};
        state = home + "/.local/state";
    }
    return state + "/velnix/batches";
}

int PosixFileOperations::openFolder(const QByteArray &path)
{
    // Read access lets the handle carry the batch lock; a folder that may
    // be searched but not read still works, without the lock.
    int folder = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0 && errno == EACCES)
        folder = ::open(path.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    return folder >= 0 ? folder : -errno;
}

void PosixFileOperations::closeFolder(int folder)
{
    ::close(folder);
}

int PosixFileOperations::tryLockFolder(int folder)
{
    // The kernel keeps flock locks itself where a FUSE driver has none.
    return resultOf(::flock(folder, LOCK_EX | LOCK_NB));
}

FolderPlace PosixFileOperations::placeOf(int folder)
{
    FolderPlace place = FolderPlace::of(folder);
    char path[PATH_MAX];
    const QByteArray link = "/proc/self/fd/" + QByteArray::number(folder);
    const ssize_t length = ::readlink(link.constData(), path, sizeof path);
    if (length > 0 && path[0] == '/')
        place.path = QByteArray(path, length);
    return place;
}

int PosixFileOperations::renameNoReplace(int folder, const QByteArray &from, const QByteArray &to)
{
    return resultOf(
            ::renameat2(folder, from.constData(), folder, to.constData(), RENAME_NOREPLACE));
}

int PosixFileOperations::renameReplacing(int folder, const QByteArray &from, const QByteArray &to)
{
    return resultOf(::renameat(folder, from.constData(), folder, to.constData()));
}

int PosixFileOperations::link(int folder, const QByteArray &from, const QByteArray &to)
{
    return resultOf(::linkat(folder, from.constData(), folder, to.constData(), 0));
}

int PosixFileOperations::unlink(int folder, const QByteArray &name)
{
    return resultOf(::unlinkat(folder, name.constData(), 0));
}

int PosixFileOperations::identify(int folder, const QByteArray &name, FileIdentity &identity)
{
    struct stat st;
    if (::fstatat(folder, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno;
    identity = { st.st_dev, st.st_ino, st.st_mode & S_IFMT, st.st_size, st.st_mtim, st.st_ctim };
    return 0;
}

int PosixFileOperations::moveToTrash(int folder, const QByteArray &name)
{
    return moveToMediumTrash(folder, name);
}

bool PosixFileOperations::writesNamesFirst(int folder)
{
    return MediumKind::of(folder).writesNamesFirst;
}

bool PosixFileOperations::keepsInodes(int folder)
{
    return MediumKind::of(folder).keepsInodes;
}

NameLimits PosixFileOperations::nameLimits(int folder)
{
    return NameLimits::of(folder);
}

int PosixFileOperations::claim(int folder, const QByteArray &name)
{
    // One request, with nothing to close afterwards; it fails with EEXIST
    // for any spelling of a taken name where the medium ignores case.
    if (::mknodat(folder, name.constData(), S_IFREG | 0600, 0) == 0)
        return 0;
    if (errno != EPERM && errno != ENOSYS && errno != EOPNOTSUPP)
        return errno;
    // else: a medium that makes no files this way.
    const int file = PosixFileOperations::createNamed(folder, name, 0600);
    if (file < 0)
        return -file;
    return PosixFileOperations::closeFile(file);
}

int PosixFileOperations::readNames(int folder, const NameVisitor &each)
{
    // A handle of its own: reading moves the handle's position.
    const int handle = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (handle < 0)
        return errno;
    DIR *listing = ::fdopendir(handle);
    if (!listing) {
        const int error = errno;
        ::close(handle);
        return error;
    }
    errno = 0;
    while (const dirent *entry = ::readdir(listing)) {
        const QByteArrayView name(entry->d_name);
        if (name != "." && name != "..")
            each(name, entry->d_type, entry->d_ino);
    }
    const int error = errno;
    ::closedir(listing);
    return error;
}

int PosixFileOperations::openSource(int folder, const QByteArray &name, struct stat &source)
{
    // Only ever read; O_NONBLOCK keeps a FIFO or device that took the
    // file's place from hanging the batch. What the entry is, is told by
    // the status of what was opened: a symbolic link is not followed (a
    // bare name fails with ELOOP only there), anything else is closed again.
    const int file = ::openat(folder, name.constData(),
                              O_RDONLY | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (file < 0)
        return errno == ELOOP ? -notARegularFile : -errno;
    int error = 0;
    if (::fstat(file, &source) != 0)
        error = errno;
    else if (!S_ISREG(source.st_mode))
        error = notARegularFile;
    if (error) {
        ::close(file);
        return -error;
    }
    return file;
}

namespace {

// The permissions asked for, where the umask (here or on a share's server)
// took some away. A medium answers the status of a file just made from what
// it said when making it, without a request of its own.
int withPermissions(int file, mode_t permissions)
{
    struct stat made;
    if (::fstat(file, &made) == 0 && (made.st_mode & 07777) != permissions)
        ::fchmod(file, permissions); // a medium that keeps none still gets the copy
    return file;
}

} // namespace

int PosixFileOperations::createUnnamed(int folder, mode_t permissions)
{
    permissions &= 0777; // setuid and setgid stay behind: the copy is its maker's
    const int file = ::openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, permissions);
    if (file >= 0)
        return withPermissions(file, permissions);
    // Kernels and media without unnamed files answer in several ways.
    if (errno == EISDIR || errno == EINVAL || errno == ENOSYS)
        return -EOPNOTSUPP;
    return -errno;
}

int PosixFileOperations::createNamed(int folder, const QByteArray &name, mode_t permissions)
{
    permissions &= 0777;
    const int file = ::openat(folder, name.constData(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, permissions);
    return file >= 0 ? withPermissions(file, permissions) : -errno;
}

// Content by the fastest means the media allow: a reflink shares the
// blocks, copy_file_range copies inside the kernel, read/write works
// anywhere. Without a reflink only the data between holes is copied.
int PosixFileOperations::copyContent(int in, int out, const CopyProgress &progress)
{
    if (::ioctl(out, FICLONE, in) == 0) {
        struct stat st;
        return progress(::fstat(out, &st) == 0 ? st.st_size : 0) ? 0 : ECANCELED;
    }
    // else: no reflink here (another file system, or none that shares blocks).

    struct stat source;
    if (::fstat(in, &source) != 0)
        return errno;
    return ContentCopy(in, out, progress).run(source.st_size);
}

int PosixFileOperations::copyTimes(int out, const struct stat &source)
{
    const struct timespec times[2] = { source.st_atim, source.st_mtim };
    return resultOf(::futimens(out, times));
}

int PosixFileOperations::flushFile(int file)
{
    if (retryingInterrupts([&] { return ::fdatasync(file); }) == 0)
        return 0;
    // A medium that offers no flush writes as it writes; the copy goes on.
    return errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP ? 0 : errno;
}

void PosixFileOperations::startFlush(int file)
{
    // Media without it write when flushed.
    ::sync_file_range(file, 0, 0, SYNC_FILE_RANGE_WRITE);
}

int PosixFileOperations::linkUnnamed(int file, int folder, const QByteArray &name)
{
    if (::linkat(file, "", folder, name.constData(), AT_EMPTY_PATH) == 0)
        return 0;
    if (errno != ENOENT && errno != EPERM)
        return errno;
    // Without the capability to link by handle, link through /proc.
    const QByteArray path = "/proc/self/fd/" + QByteArray::number(file);
    return resultOf(
            ::linkat(AT_FDCWD, path.constData(), folder, name.constData(), AT_SYMLINK_FOLLOW));
}

int PosixFileOperations::closeFile(int file)
{
    // Even when interrupted the handle is gone; whether the medium wrote
    // everything is then unknown, so that counts as a failure too.
    return resultOf(::close(file));
}

// The journal and history folders are the user's own, mode 0700, and
// reached without following a link at their last two steps: journals
// planted through a link to a folder others can write would otherwise be
// taken for the user's.
int PosixFileOperations::openOwnFolder(const QByteArray &path, bool create)
{
    if (path.isEmpty())
        return -ENOENT;
    const qsizetype last = path.lastIndexOf('/');
    const qsizetype secondLast = last > 0 ? path.lastIndexOf('/', last - 1) : -1;
    const QByteArray above = secondLast > 0 ? path.left(secondLast) : QByteArray("/");
    const QList<QByteArray> steps { path.mid(secondLast + 1, last - secondLast - 1),
                                    path.mid(last + 1) };
    if (create && !QDir().mkpath(QFile::decodeName(above)))
        return -EACCES;
    int handle = ::open(above.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (const QByteArray &step : steps) {
        if (handle < 0)
            return -errno;
        if (step.isEmpty())
            continue;
        const FileDescriptor parent(handle);
        if (create && ::mkdirat(parent.get(), step.constData(), 0700) != 0 && errno != EEXIST)
            return -errno;
        handle = ::openat(parent.get(), step.constData(),
                          O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    if (handle < 0)
        return -errno;
    FileDescriptor folder(handle);
    struct stat st;
    if (::fstat(folder.get(), &st) != 0)
        return -errno;
    if (st.st_uid != ::geteuid())
        return -EPERM;
    if ((st.st_mode & 077) != 0 && ::fchmod(folder.get(), 0700) != 0)
        return -errno;
    return folder.release();
}

QList<QByteArray> PosixFileOperations::visibleNamesEndingIn(const QByteArray &path,
                                                            const char *suffix)
{
    QList<QByteArray> names;
    const int handle = openOwnFolder(path, false);
    if (handle < 0)
        return names;
    DIR *folder = ::fdopendir(handle);
    if (!folder) {
        ::close(handle);
        return names;
    }
    while (const dirent *entry = ::readdir(folder)) {
        const QByteArray name(entry->d_name);
        if (!name.startsWith('.') && name.endsWith(suffix))
            names.append(name);
    }
    ::closedir(folder);
    return names;
}

int PosixFileOperations::createJournal(QByteArray &name)
{
    const FileDescriptor folder(openOwnFolder(m_journalFolder, true));
    if (!folder.isOpen())
        return folder.get();
    struct timespec now;
    ::clock_gettime(CLOCK_REALTIME, &now);
    const QByteArray stem = QByteArray::number(qint64(now.tv_sec)) + '-'
            + QByteArray::number(qint64(now.tv_nsec)) + '-' + QByteArray::number(::getpid());
    // Locked before it gets its name, so that nobody takes it for the
    // journal of a batch that died.
    const QByteArray unnamed = '.' + stem;
    const int file = ::openat(folder.get(), unnamed.constData(),
                              O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (file < 0)
        return -errno;
    name = stem + journalSuffix;
    if (::flock(file, LOCK_EX | LOCK_NB) != 0
        || ::renameat(folder.get(), unnamed.constData(), folder.get(), name.constData()) != 0) {
        const int error = errno;
        ::unlinkat(folder.get(), unnamed.constData(), 0);
        ::close(file);
        return -error;
    }
    return file;
}

int PosixFileOperations::writeJournal(int journal, const QByteArray &content)
{
    // One write at the start: a batch killed at any moment leaves the old
    // content or the new one.
    const ssize_t written = ::pwrite(journal, content.constData(), size_t(content.size()), 0);
    if (written < 0)
        return errno;
    return written == content.size() ? 0 : ENOSPC;
}

QList<QByteArray> PosixFileOperations::journalNames()
{
    return visibleNamesEndingIn(m_journalFolder, journalSuffix);
}

int PosixFileOperations::openJournal(const QByteArray &name, QByteArray &content)
{
    const FileDescriptor folder(openOwnFolder(m_journalFolder, false));
    if (!folder.isOpen())
        return folder.get();
    const int file = ::openat(folder.get(), name.constData(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (file < 0)
        return -errno;
    FileDescriptor journal(file);
    struct stat st;
    if (::fstat(file, &st) != 0)
        return -errno;
    if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
        return -EPERM;
    if (::flock(file, LOCK_EX | LOCK_NB) != 0)
        return -errno;
    content.resize(qsizetype(qMin<off_t>(st.st_size, 1 << 20)));
    const ssize_t got = ::pread(file, content.data(), size_t(content.size()), 0);
    if (got < 0)
        return -errno;
    content.truncate(got);
    return journal.release();
}

int PosixFileOperations::removeJournal(const QByteArray &name)
{
    const FileDescriptor folder(openOwnFolder(m_journalFolder, false));
    if (!folder.isOpen())
        return -folder.get();
    return resultOf(::unlinkat(folder.get(), name.constData(), 0));
}

int PosixFileOperations::setJournalAside(const QByteArray &name, const QByteArray &why)
{
    qWarning("velnix: journal %s/%s set aside, nothing of it done: %s", m_journalFolder.constData(),
             name.constData(), why.constData());
    const FileDescriptor folder(openOwnFolder(m_journalFolder, false));
    if (!folder.isOpen())
        return -folder.get();
    const QByteArray aside = name + ".untrusted";
    return resultOf(::renameat2(folder.get(), name.constData(), folder.get(), aside.constData(),
                                RENAME_NOREPLACE));
}

int PosixFileOperations::createHistory(QByteArray &name)
{
    const FileDescriptor folder(openOwnFolder(m_historyFolder, true));
    if (!folder.isOpen())
        return folder.get();
    struct timespec now;
    ::clock_gettime(CLOCK_REALTIME, &now);
    // Named by the time: the names sort as the batches were made.
    name = QByteArray::number(qint64(now.tv_sec)).rightJustified(12, '0') + '-'
            + QByteArray::number(qint64(now.tv_nsec)).rightJustified(9, '0') + '-'
            + QByteArray::number(::getpid()) + historySuffix;
    const int file
            = ::openat(folder.get(), name.constData(),
                       O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    return file >= 0 ? file : -errno;
}

int PosixFileOperations::openHistory(const QByteArray &name)
{
    const FileDescriptor folder(openOwnFolder(m_historyFolder, false));
    if (!folder.isOpen())
        return folder.get();
    const int file = ::openat(folder.get(), name.constData(),
                              O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
    if (file < 0)
        return -errno;
    FileDescriptor history(file);
    struct stat st;
    if (::fstat(file, &st) != 0)
        return -errno;
    if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
        return -EPERM;
    return history.release();
}

int PosixFileOperations::appendHistory(int file, const QByteArray &record)
{
    const ssize_t written = ::write(file, record.constData(), size_t(record.size()));
    if (written < 0)
        return errno;
    return written == record.size() ? 0 : ENOSPC;
}

QList<QByteArray> PosixFileOperations::historyNames()
{
    return visibleNamesEndingIn(m_historyFolder, historySuffix);
}

int PosixFileOperations::readHistory(const QByteArray &name, QByteArray &content, qsizetype limit,
                                     struct timespec &written)
{
    const FileDescriptor folder(openOwnFolder(m_historyFolder, false));
    if (!folder.isOpen())
        return -folder.get();
    const FileDescriptor file(
            ::openat(folder.get(), name.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!file.isOpen())
        return errno;
    struct stat st;
    if (::fstat(file.get(), &st) != 0)
        return errno;
    if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
        return EPERM;
    written = st.st_mtim;
    content.resize(qsizetype(qMin<off_t>(st.st_size, limit)));
    qsizetype got = 0;
    while (got < content.size()) {
        const ssize_t read = ::pread(file.get(), content.data() + got, size_t(content.size() - got),
                                     off_t(got));
        if (read < 0 && errno == EINTR)
            continue;
        if (read < 0)
            return errno;
        if (read == 0)
            break;
        got += read;
    }
    content.truncate(got);
    return 0;
}

int PosixFileOperations::removeHistory(const QByteArray &name)
{
    const FileDescriptor folder(openOwnFolder(m_historyFolder, false));
    if (!folder.isOpen())
        return -folder.get();
    return resultOf(::unlinkat(folder.get(), name.constData(), 0));
}

QByteArray PosixFileOperations::bootTag()
{
    return m_bootTag;
}
