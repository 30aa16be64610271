#pragma once

#include "posixfileoperations.h"

#include <QList>

#include <functional>

// The real file operations with a hook that runs before each call. The hook
// sees the call and its names and may change the folder (as another process
// would) or return an errno value to make the call fail without doing it.
class HookedOperations : public PosixFileOperations
{
public:
    enum Call { OpenFolder, RenameNoReplace, RenameReplacing, Link, Unlink, Identify, Copy };
    using Hook = std::function<int(Call, const QByteArray &name, const QByteArray &other)>;

    Hook hook;
    QList<QByteArray> openedFolders;
    QList<Call> calls;

    int openFolder(const QByteArray &path) override
    {
        openedFolders.append(path);
        if (const int error = run(OpenFolder, path, {}))
            return -error;
        return PosixFileOperations::openFolder(path);
    }
    int renameNoReplace(int folder, const QByteArray &from, const QByteArray &to) override
    {
        if (const int error = run(RenameNoReplace, from, to))
            return error;
        return PosixFileOperations::renameNoReplace(folder, from, to);
    }
    int renameReplacing(int folder, const QByteArray &from, const QByteArray &to) override
    {
        if (const int error = run(RenameReplacing, from, to))
            return error;
        return PosixFileOperations::renameReplacing(folder, from, to);
    }
    int link(int folder, const QByteArray &from, const QByteArray &to) override
    {
        if (const int error = run(Link, from, to))
            return error;
        return PosixFileOperations::link(folder, from, to);
    }
    int unlink(int folder, const QByteArray &name) override
    {
        if (const int error = run(Unlink, name, {}))
            return error;
        return PosixFileOperations::unlink(folder, name);
    }
    int identify(int folder, const QByteArray &name, FileIdentity &identity) override
    {
        if (const int error = run(Identify, name, {}))
            return error;
        return PosixFileOperations::identify(folder, name, identity);
    }
    int copyExclusive(int folder, const QByteArray &from, const QByteArray &to) override
    {
        if (const int error = run(Copy, from, to))
            return error;
        return PosixFileOperations::copyExclusive(folder, from, to);
    }

private:
    int run(Call call, const QByteArray &name, const QByteArray &other)
    {
        calls.append(call);
        return hook ? hook(call, name, other) : 0;
    }
};
