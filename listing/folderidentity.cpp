/*
 * Tells folders apart by the device and inode of an opened descriptor, and climbs from a path to
 * one that opens.
 */
#include "folderidentity.h"

#include "filedescriptor.h"
#include "pathtext.h"

#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>

std::optional<FolderIdentity> FolderIdentity::of(const QString &path)
{
    const FileDescriptor folder(
            ::open(pathBytes(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat st;
    if (!folder.isOpen() || ::fstat(folder.get(), &st) != 0)
        return std::nullopt;
    return FolderIdentity { st.st_dev, st.st_ino };
}

QString FolderIdentity::nearestOpenable(const QString &path)
{
    QString nearest = path;
    // The parent of "/" is "/" again, so the climb must end there even when it cannot be opened.
    while (!of(nearest) && nearest != u'/')
        nearest = QFileInfo(nearest).path();
    return nearest;
}
