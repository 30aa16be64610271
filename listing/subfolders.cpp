/*
 * Lists a folder's visible subfolders through one open descriptor: it gathers the names, sorts
 * them, then checks each for access.
 */
#include "subfolders.h"

#include "folderentry.h"
#include "naturalsort.h"
#include "pathtext.h"

#include <QList>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

std::vector<Subfolder> readSubfolders(const QString &path)
{
    std::vector<Subfolder> found;
    const int fd = ::open(pathBytes(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return found; // unreadable: shown without subfolders
    // Once this succeeds the stream owns fd, and closedir closes both.
    DIR *dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return found;
    }
    QList<QByteArray> names;
    // The test for a leading dot also drops "." and "..".
    while (const dirent *entry = ::readdir(dir))
        if (entry->d_name[0] != '.' && entryIsOfKind(fd, entry->d_name, entry->d_type, S_IFDIR))
            names.append(QByteArray(entry->d_name));
    sortNaturally(names);
    found.reserve(size_t(names.size()));
    // This uses fd, so it must come before closedir.
    for (const QByteArray &name : std::as_const(names)) {
        // Opening needs reading and searching it, as this user.
        const bool mayOpen = ::faccessat(fd, name.constData(), R_OK | X_OK, AT_EACCESS) == 0;
        found.push_back({ name, mayOpen });
    }
    ::closedir(dir);
    return found;
}
