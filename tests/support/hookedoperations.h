/*
 * Puts a recording and fault-injecting layer over the real operations. Each override passes its
 * call to run(), which notes it and asks the hook; zero lets the real operation go ahead, and
 * another answer normally replaces it. The overrides translate that answer into their own
 * convention, negative for calls that yield a descriptor and positive for a plain status.
 * Afterwards a test reads the recorded calls to check their order or number. Operations that are
 * not overridden here run without being recorded.
 */
#pragma once

#include "posixfileoperations.h"

#include <QList>

#include <functional>

// The real file operations with a hook that runs before each call. The hook
// sees the call and its names and may change the folder (as another process
// would) or return an errno value to make the call fail without doing it.
// Calls on open files carry no names. A hook that answers Pretend makes
// identify() find the name without asking the folder, as a medium that
// ignores case finds any spelling of a name, and writesNamesFirst() answer
// yes.
class HookedOperations : public PosixFileOperations
{
public:
    using PosixFileOperations::PosixFileOperations;

    // The order matters: mediumCalls() treats everything from CreateJournal to SetJournalAside as
    // journal work. A new journal call belongs inside that range, and any other call outside it,
    // as MoveToTrash is.
    enum Call {
        OpenFolder,
        LockFolder,
        RenameNoReplace,
        RenameReplacing,
        Link,
        Unlink,
        Identify,
        WritesNamesFirst,
        Claim,
        ReadNames,
        OpenSource,
        CreateUnnamed,
        CreateNamed,
        CopyContent,
        CopyTimes,
        FlushFile,
        LinkUnnamed,
        CloseFile,
        CreateJournal,
        WriteJournal,
        OpenJournal,
        RemoveJournal,
        SetJournalAside,
        MoveToTrash,
    };
    using Hook = std::function<int(Call, const QByteArray &name, const QByteArray &other)>;
    // Negative, so it cannot clash with an errno value, which is positive.
    static constexpr int Pretend = -1;

    // May be left empty: then every call is recorded and goes through to the real operation.
    Hook hook;
    // Holds the paths asked for, including those whose opening failed.
    QList<QByteArray> openedFolders;
    // In the order in which they were made, with failed and pretended ones included.
    QList<Call> calls;

    // The calls that reach the folder's medium, without the journal's on
    // the local disk.
    QList<Call> mediumCalls() const
    {
        QList<Call> medium;
        // CloseFile lies before the range and so counts as a medium call, whichever file it
        // closes.
        for (const Call call : calls)
            if (call < CreateJournal || call > SetJournalAside)
                medium.append(call);
        return medium;
    }

    int openFolder(const QByteArray &path) override
    {
        openedFolders.append(path);
        // The hook answers with a positive errno value such as EACCES, but the caller expects a
        // descriptor or a negative error.
        if (const int error = run(OpenFolder, path))
            return -error;
        return PosixFileOperations::openFolder(path);
    }
    int tryLockFolder(int folder) override
    {
        if (const int error = run(LockFolder))
            return error;
        return PosixFileOperations::tryLockFolder(folder);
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
        if (const int error = run(Unlink, name))
            return error;
        return PosixFileOperations::unlink(folder, name);
    }
    int identify(int folder, const QByteArray &name, FileIdentity &identity) override
    {
        // With Pretend the call succeeds but identity keeps what the caller put in it, since
        // nothing was looked up.
        if (const int error = run(Identify, name))
            return error == Pretend ? 0 : error;
        return PosixFileOperations::identify(folder, name, identity);
    }
    int moveToTrash(int folder, const QByteArray &name) override
    {
        if (const int error = run(MoveToTrash, name))
            return error;
        return PosixFileOperations::moveToTrash(folder, name);
    }
    bool writesNamesFirst(int folder) override
    {
        // The hook has three answers here: zero asks the real folder, Pretend means yes, and any
        // other value means no.
        if (const int answer = run(WritesNamesFirst))
            return answer == Pretend;
        return PosixFileOperations::writesNamesFirst(folder);
    }
    int claim(int folder, const QByteArray &name) override
    {
        if (const int error = run(Claim, name))
            return error;
        return PosixFileOperations::claim(folder, name);
    }
    int readNames(int folder, const NameVisitor &each) override
    {
        // Fails before the first name is visited; a listing that breaks off halfway cannot be
        // produced this way.
        if (const int error = run(ReadNames))
            return error;
        return PosixFileOperations::readNames(folder, each);
    }
    int openSource(int folder, const QByteArray &name, struct stat &source) override
    {
        if (const int error = run(OpenSource, name))
            return -error;
        return PosixFileOperations::openSource(folder, name, source);
    }
    int createUnnamed(int folder, mode_t permissions) override
    {
        if (const int error = run(CreateUnnamed))
            return -error;
        return PosixFileOperations::createUnnamed(folder, permissions);
    }
    int createNamed(int folder, const QByteArray &name, mode_t permissions) override
    {
        if (const int error = run(CreateNamed, name))
            return -error;
        return PosixFileOperations::createNamed(folder, name, permissions);
    }
    int copyContent(int in, int out, const CopyProgress &progress) override
    {
        // Fails before any byte is copied, so the target stays as it was unless the hook changed
        // it.
        if (const int error = run(CopyContent))
            return error;
        return PosixFileOperations::copyContent(in, out, progress);
    }
    int copyTimes(int out, const struct stat &source) override
    {
        if (const int error = run(CopyTimes))
            return error;
        return PosixFileOperations::copyTimes(out, source);
    }
    int flushFile(int file) override
    {
        if (const int error = run(FlushFile))
            return error;
        return PosixFileOperations::flushFile(file);
    }
    int linkUnnamed(int file, int folder, const QByteArray &name) override
    {
        if (const int error = run(LinkUnnamed, name))
            return error;
        return PosixFileOperations::linkUnnamed(file, folder, name);
    }
    int closeFile(int file) override
    {
        // The file is closed either way, as close() does; the hook only
        // decides what the medium answers.
        const int error = run(CloseFile);
        const int closed = PosixFileOperations::closeFile(file);
        return error ? error : closed;
    }

    int createJournal(QByteArray &name) override
    {
        if (const int error = run(CreateJournal))
            return -error;
        return PosixFileOperations::createJournal(name);
    }
    int writeJournal(int journal, const QByteArray &content) override
    {
        // There is no file name to pass, so the hook gets the journal's content in the place of
        // the name and can pick out a certain write by it.
        if (const int error = run(WriteJournal, content))
            return error;
        return PosixFileOperations::writeJournal(journal, content);
    }
    int openJournal(const QByteArray &name, QByteArray &content) override
    {
        if (const int error = run(OpenJournal, name))
            return -error;
        return PosixFileOperations::openJournal(name, content);
    }
    int removeJournal(const QByteArray &name) override
    {
        if (const int error = run(RemoveJournal, name))
            return error;
        return PosixFileOperations::removeJournal(name);
    }

    int setJournalAside(const QByteArray &name, const QByteArray &why) override
    {
        // The reason goes to the hook as the second name.
        if (const int error = run(SetJournalAside, name, why))
            return error;
        return PosixFileOperations::setJournalAside(name, why);
    }

private:
    int run(Call call, const QByteArray &name = {}, const QByteArray &other = {})
    {
        // Noted before the hook runs, so a hook that looks at calls finds the current call last
        // and can count, for example, to fail the third Claim.
        calls.append(call);
        return hook ? hook(call, name, other) : 0;
    }
};
