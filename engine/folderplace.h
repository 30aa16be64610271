#pragma once

#include <QByteArray>

// Where a folder lives, told apart from every other folder in a way that
// survives the medium being mounted again at another mount point (a card
// that comes back as /media/user/CARD1) and paths through symbolic links.
struct FolderPlace
{
    // Empty where the folder cannot be placed. Made of the file system's
    // type, the mount's source (the device, or the share's address) where
    // that names the medium, else the device number, and the folder's path
    // inside that file system.
    QByteArray key;
    // The folder's path as the kernel names it now, links resolved: the
    // same medium mounted again at the same place (a card put back in)
    // may show another key but keeps this.
    QByteArray path;
    // Whether other machines may reach the folder too (SFTP through sshfs,
    // NFS, SMB/CIFS and other network file systems): a batch of another
    // boot may then still be running there.
    bool shared = false;
    // The mount's file system type as the mount table names it (ext4,
    // fuse.sshfs, fuseblk...).
    QByteArray type = {};

    // Reads /proc/self/mountinfo for the mount that holds the open folder.
    static FolderPlace of(int folder);
};
