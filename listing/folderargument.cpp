#include "folderargument.h"

#include "filedescriptor.h"
#include "pathtext.h"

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
        return { {}, errno };
    if (!S_ISDIR(st.st_mode)) {
        // A file opens the folder that holds it; "/file" is held by "/".
        absolute.truncate(std::max(absolute.lastIndexOf('/'), qsizetype(1)));
    }
    // Opened as the folder tree opens it: this user must be able to read it.
    const FileDescriptor folder(::open(absolute.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.isOpen())
        return { {}, errno };
    return { pathText(absolute), 0 };
}
