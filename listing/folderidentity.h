#pragma once

#include <QString>

#include <optional>
#include <sys/types.h>

// Which folder a path leads to, as the system tells folders apart: a folder
// deleted, moved away, replaced by another of the same name, or hidden by
// an unmount no longer has the identity it had when it was opened.
struct FolderIdentity
{
    dev_t device = 0;
    ino_t inode = 0;

    // Nothing when the path is not a folder this user can open.
    static std::optional<FolderIdentity> of(const QString &path);

    // The nearest folder at or above path that this user can open ("/" at
    // the last).
    static QString nearestOpenable(const QString &path);

    friend bool operator==(const FolderIdentity &, const FolderIdentity &) = default;
};
