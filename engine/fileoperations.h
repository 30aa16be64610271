#pragma once

#include <QByteArray>

#include <sys/types.h>

// Identity of a directory entry, as lstat sees it.
struct FileIdentity
{
    dev_t device = 0;
    ino_t inode = 0;
    nlink_t links = 0;
    mode_t mode = 0;

    bool isSameFile(const FileIdentity &other) const
    {
        return device == other.device && inode == other.inode;
    }
};

// Every effect a batch has on the file system goes through this layer. All
// names are bare names relative to a folder handle opened once per batch, so
// that nothing reaches outside the folder and the folder cannot be swapped
// under a running batch. Tests replace it to inject faults.
//
// Functions return 0 on success or an errno value.
class FileOperations
{
public:
    virtual ~FileOperations() = default;

    // Returns a folder handle (>= 0) or a negated errno value.
    virtual int openFolder(const QByteArray &path) = 0;
    virtual void closeFolder(int folder) = 0;
    // The longest name, in bytes, the folder's file system takes.
    virtual long nameMax(int folder) = 0;

    // Renames, failing with EEXIST when the new name is taken.
    virtual int renameNoReplace(int folder, const QByteArray &from, const QByteArray &to) = 0;
    // A plain rename, which replaces the target: only for file systems
    // that know neither no-replace renames nor hard links.
    virtual int renameReplacing(int folder, const QByteArray &from, const QByteArray &to) = 0;
    virtual int link(int folder, const QByteArray &from, const QByteArray &to) = 0;
    virtual int unlink(int folder, const QByteArray &name) = 0;
    virtual int identify(int folder, const QByteArray &name, FileIdentity &identity) = 0;

    // Copies content, permission bits and modification time to a new file
    // that this call creates; never replaces or truncates an existing file,
    // and leaves no partial file behind when it fails.
    virtual int copyExclusive(int folder, const QByteArray &from, const QByteArray &to) = 0;
};
