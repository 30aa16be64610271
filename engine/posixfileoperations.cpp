#include "posixfileoperations.h"

#include "filedescriptor.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int resultOf(int systemCallResult)
{
    return systemCallResult == 0 ? 0 : errno;
}

int readWriteCopy(int in, int out)
{
    constexpr size_t bufferSize = 256 * 1024;
    static thread_local char buffer[bufferSize];
    for (;;) {
        const ssize_t got = ::read(in, buffer, bufferSize);
        if (got == 0)
            return 0;
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        for (ssize_t written = 0; written < got;) {
            const ssize_t put = ::write(out, buffer + written, size_t(got - written));
            if (put < 0) {
                if (errno == EINTR)
                    continue;
                return errno;
            }
            written += put;
        }
    }
}

// Content by the fastest means the file systems allow: a reflink shares the
// blocks, copy_file_range copies inside the kernel, read/write works anywhere.
int copyContent(int in, int out)
{
    if (::ioctl(out, FICLONE, in) == 0)
        return 0;
    // No reflink here (another file system, or none that shares blocks).

    for (;;) {
        const ssize_t copied = ::copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
        if (copied > 0)
            continue;
        if (copied == 0)
            return 0;
        if (errno == EINTR)
            continue;
        if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP
            || errno == EBADF)
            break; // not offered for this pair of files: go on from the same offsets
        return errno;
    }
    return readWriteCopy(in, out);
}

int copyAttributes(int out, const struct stat &source)
{
    if (::fchmod(out, source.st_mode & 0777) != 0)
        return errno;
    const struct timespec times[2] = { source.st_atim, source.st_mtim };
    return resultOf(::futimens(out, times));
}

int fillFrom(int in, int out, const struct stat &source)
{
    if (const int error = copyContent(in, out))
        return error;
    return copyAttributes(out, source);
}

// Removes the name only while it still names the file this copy created.
void removeOwnFile(int folder, const QByteArray &name, int file)
{
    struct stat own, named;
    if (::fstat(file, &own) != 0
        || ::fstatat(folder, name.constData(), &named, AT_SYMLINK_NOFOLLOW) != 0)
        return; // cannot prove it is ours: leave it
    if (own.st_dev == named.st_dev && own.st_ino == named.st_ino)
        ::unlinkat(folder, name.constData(), 0);
}

} // namespace

int PosixFileOperations::openFolder(const QByteArray &path)
{
    const int folder = ::open(path.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    return folder >= 0 ? folder : -errno;
}

void PosixFileOperations::closeFolder(int folder)
{
    ::close(folder);
}

long PosixFileOperations::nameMax(int folder)
{
    const long max = ::fpathconf(folder, _PC_NAME_MAX);
    return max > 0 ? max : NAME_MAX;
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
    identity = { st.st_dev, st.st_ino, st.st_nlink, st.st_mode };
    return 0;
}

int PosixFileOperations::copyExclusive(int folder, const QByteArray &from, const QByteArray &to)
{
    // Only ever read from the source; O_NONBLOCK keeps a FIFO that took the
    // file's place from hanging the batch.
    const FileDescriptor in(
            ::openat(folder, from.constData(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!in.isOpen())
        return errno;
    struct stat source;
    if (::fstat(in.get(), &source) != 0)
        return errno;
    if (!S_ISREG(source.st_mode))
        return EINVAL;

    // The new name is created exclusively, so an existing file is never
    // truncated; a copy that fails is removed again.
    const FileDescriptor out(::openat(folder, to.constData(),
                                      O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!out.isOpen())
        return errno;
    if (const int error = fillFrom(in.get(), out.get(), source)) {
        removeOwnFile(folder, to, out.get());
        return error;
    }
    return 0;
}
