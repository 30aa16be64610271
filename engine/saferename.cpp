#include "saferename.h"

#include "fileoperations.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool noReplaceUnsupported(int error)
{
    // FUSE, NFS and older file systems answer EINVAL to RENAME_NOREPLACE.
    return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP;
}

bool linksUnsupported(int error)
{
    return error == EPERM || error == EOPNOTSUPP || error == ENOSYS || error == EMLINK
            || error == EXDEV;
}

// Last resort, for file systems that know neither no-replace renames nor hard
// links: rename only when the target is absent, or is this very file seen
// under another case. Another process may still create the target between
// the check and the rename; nothing narrower is offered there.
int renameIfAbsent(FileOperations &operations, int folder, const QByteArray &from,
                   const QByteArray &to)
{
    FileIdentity target;
    const int lookup = operations.identify(folder, to, target);
    if (lookup == 0) {
        FileIdentity source;
        if (operations.identify(folder, from, source) != 0 || !source.isSameFile(target)
            || source.links != 1)
            return EEXIST;
    } else if (lookup != ENOENT) {
        return lookup;
    }
    return operations.renameReplacing(folder, from, to);
}

int linkAndUnlink(FileOperations &operations, int folder, const QByteArray &from,
                  const QByteArray &to)
{
    FileIdentity before;
    if (const int error = operations.identify(folder, from, before))
        return error;
    if (const int error = operations.link(folder, from, to)) {
        if (linksUnsupported(error))
            return renameIfAbsent(operations, folder, from, to);
        return error;
    }
    // Drop the old name only while it still names the file that was linked.
    // Where another process has put something else there meanwhile, the file
    // lives on under the new name alone, and that other file stays.
    FileIdentity after;
    if (operations.identify(folder, from, after) != 0 || !after.isSameFile(before))
        return 0;
    if (const int error = operations.unlink(folder, from)) {
        operations.unlink(folder, to);
        return error;
    }
    return 0;
}

int moveNoReplace(FileOperations &operations, int folder, const QByteArray &from,
                  const QByteArray &to)
{
    const int error = operations.renameNoReplace(folder, from, to);
    if (noReplaceUnsupported(error))
        return linkAndUnlink(operations, folder, from, to);
    return error;
}

// The new name differs from the old one in case only and the file system
// sees both as this one file: go through a free temporary name.
int renameThroughTemporary(FileOperations &operations, int folder, const QByteArray &from,
                           const QByteArray &to)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QByteArray temporary = ".velnix-" + QByteArray::number(::getpid()) + '-'
                + QByteArray::number(attempt) + ".tmp";
        const int first = moveNoReplace(operations, folder, from, temporary);
        if (first == EEXIST)
            continue;
        if (first != 0)
            return first;
        const int second = moveNoReplace(operations, folder, temporary, to);
        if (second != 0)
            moveNoReplace(operations, folder, temporary, from); // roll back
        return second;
    }
    return EEXIST;
}

bool isCaseOnlyAlias(FileOperations &operations, int folder, const QByteArray &from,
                     const QByteArray &to)
{
    FileIdentity source, target;
    return operations.identify(folder, from, source) == 0
            && operations.identify(folder, to, target) == 0 && source.isSameFile(target)
            && source.links == 1;
}

} // namespace

int renameWithoutReplacing(FileOperations &operations, int folder, const QByteArray &from,
                           const QByteArray &to)
{
    const int error = moveNoReplace(operations, folder, from, to);
    if (error == EEXIST && isCaseOnlyAlias(operations, folder, from, to))
        return renameThroughTemporary(operations, folder, from, to);
    return error;
}
