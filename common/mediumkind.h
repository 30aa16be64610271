#pragma once

#include <QByteArray>

// What the kernel tells of the file system that holds a folder, asked in
// one place for the listing and the engine alike.
struct MediumKind
{
    // A file system of the kernel's own for disks, sticks and memory: only
    // this kernel writes it, so a watch on it sees every change.
    bool kernelsOwn = false;
    // The kernel's FAT driver, which writes a renamed file's first cluster
    // and size into its new entry only when it writes the file back.
    bool writesNamesFirst = false;
    // A file keeps its inode number for as long as it exists, through
    // renames and mounts: file systems that store them. FAT, exFAT and FUSE
    // drivers make them up while a file is in use.
    bool keepsInodes = false;

    static MediumKind of(int folder);
    static MediumKind ofPath(const QByteArray &folder);

private:
    static MediumKind fromType(unsigned long type);
};
