#include "folderargument.h"

#include "filedescriptor.h"
#include "pathtext.h"

#include <QDir>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The working folder's own bytes, which need not be UTF-8.
QByteArray workingFolder()
{
    const std::unique_ptr<char, decltype(&std::free)> folder(::getcwd(nullptr, 0), &std::free);
    return folder ? QByteArray(folder.get()) : QByteArray();
}

// "/file" is held by "/".
QByteArray holderOf(const QByteArray &path)
{
    return path.left(std::max(path.lastIndexOf('/'), qsizetype(1)));
}

// Opened as the folder tree opens it: this user must be able to read it.
int openError(const QByteArray &folder)
{
    const FileDescriptor opened(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return opened.isOpen() ? 0 : errno;
}

FolderArgument notOpened(const QByteArray &absolute, int error)
{
    FolderArgument argument { {}, error };
    QByteArray above = absolute;
    while (above.endsWith('/') && above.size() > 1)
        above.chop(1);
    do {
        above = holderOf(above);
    } while (above != "/" && openError(above) != 0);
    // As the folder tree opens paths: without "." and "..".
    if (openError(above) == 0)
        argument.nearest = QDir::cleanPath(pathText(above));
    return argument;
}

} // namespace

FolderArgument folderArgument(const QByteArray &path)
{
    if (path.isEmpty())
        return { {}, ENOENT };
    QByteArray absolute = path;
    if (!absolute.startsWith('/')) {
        const QByteArray working = workingFolder();
        if (working.isEmpty())
            return { {}, errno };
        absolute = working + '/' + path;
    }

    struct stat st;
    if (::stat(absolute.constData(), &st) != 0)
        return notOpened(absolute, errno);
    if (!S_ISDIR(st.st_mode))
        absolute = holderOf(absolute); // a file opens the folder that holds it
    if (const int error = openError(absolute); error != 0)
        return notOpened(absolute, error);
    return { pathText(absolute), 0 };
}
