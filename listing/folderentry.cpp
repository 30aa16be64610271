/*
 * Reads an entry's kind from its directory type where that settles it, and otherwise from a stat
 * that follows links.
 */
#include "folderentry.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

bool entryIsOfKind(int folder, const char *name, unsigned char type, mode_t kind)
{
    if (type != DT_LNK && type != DT_UNKNOWN)
        return mode_t(DTTOIF(type)) == kind;
    // A dangling link fails here and is of no kind.
    struct stat st;
    return ::fstatat(folder, name, &st, 0) == 0 && (st.st_mode & S_IFMT) == kind;
}

bool pathIsOfKind(const QByteArray &path, mode_t kind)
{
    struct stat st;
    return ::stat(path.constData(), &st) == 0 && (st.st_mode & S_IFMT) == kind;
}
