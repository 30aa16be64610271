#include "saferename.h"

#include "fileoperations.h"

#include <QString>

#include <algorithm>
#include <cerrno>
#include <unistd.h>

namespace {

bool noReplaceUnsupported(int error)
{
    // FUSE, NFS and older file systems answer EINVAL to RENAME_NOREPLACE.
    return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP;
}

bool linksUnsupported(int error)
{
    // SFTP servers on media without links answer EACCES or EPERM.
    return error == EPERM || error == EACCES || error == EOPNOTSUPP || error == ENOSYS
            || error == EMLINK || error == EXDEV;
}

bool isAscii(const QByteArray &name)
{
    return std::all_of(name.begin(), name.end(), [](char c) { return uchar(c) < 0x80; });
}

bool differInCaseOnly(const QByteArray &from, const QByteArray &to)
{
    if (from == to)
        return false;
    // Most names are ASCII, whose case folding is plain; asked once per file.
    if (isAscii(from) && isAscii(to))
        return from.size() == to.size()
                && qstrnicmp(from.constData(), to.constData(), from.size()) == 0;
    return QString::fromUtf8(from).toCaseFolded() == QString::fromUtf8(to).toCaseFolded();
}

constexpr int temporaryAttempts = 100;

} // namespace

SafeRenamer::SafeRenamer(FileOperations &operations, int folder)
    : m_operations(operations), m_folder(folder)
{
}

int SafeRenamer::rename(const QByteArray &from, const QByteArray &to)
{
    // A medium that ignores case finds the file itself under the new name,
    // and a share that was once asked for it remembers the name as taken
    // for a while after the file has left it: the new spelling is not
    // looked at before the file is under the temporary name.
    if (differInCaseOnly(from, to))
        return renameThroughTemporary(from, to);
    return moveToFreeName(from, to);
}

int SafeRenamer::moveToFreeName(const QByteArray &from, const QByteArray &to)
{
    if (m_noReplaceRenames != Offered::No) {
        const int error = m_operations.renameNoReplace(m_folder, from, to);
        if (!noReplaceUnsupported(error)) {
            m_noReplaceRenames = Offered::Yes;
            return error;
        }
        m_noReplaceRenames = Offered::No;
    }
    if (m_hardLinks != Offered::No) {
        const int error = linkAndUnlink(from, to);
        if (!linksUnsupported(error)) {
            m_hardLinks = Offered::Yes;
            return error;
        }
        m_hardLinks = Offered::No;
    }
    return claimAndRename(from, to);
}

int SafeRenamer::linkAndUnlink(const QByteArray &from, const QByteArray &to)
{
    FileIdentity before;
    if (const int error = m_operations.identify(m_folder, from, before))
        return error;
    if (const int error = m_operations.link(m_folder, from, to))
        return error;
    // Drop the old name only while it still names the file that was linked.
    // Where another process has put something else there meanwhile, the file
    // lives on under the new name alone, and that other file stays.
    FileIdentity after;
    if (m_operations.identify(m_folder, from, after) != 0 || !after.isSameFile(before))
        return 0;
    if (const int error = m_operations.unlink(m_folder, from)) {
        m_operations.unlink(m_folder, to); // the file keeps its old name alone
        return error;
    }
    return 0;
}

// Media with neither no-replace renames nor hard links offer nothing atomic.
// Creating the new name exclusively first claims it: a file that anyone
// made there before is found, and from then on the plain rename replaces
// only the empty claim. Batches of this program on the same folder are
// kept apart by the folder lock; what remains open is another program
// writing into the claim in the moment between claim and rename.
int SafeRenamer::claimAndRename(const QByteArray &from, const QByteArray &to)
{
    if (const int error = m_operations.claim(m_folder, to))
        return error;
    if (const int error = m_operations.renameReplacing(m_folder, from, to)) {
        m_operations.unlink(m_folder, to); // give the claim up again
        return error;
    }
    return 0;
}

QByteArray SafeRenamer::temporaryName(const QByteArray &name, int attempt, const char *suffix) const
{
    const QByteArray tag = ".velnix-" + QByteArray::number(::getpid()) + '-'
            + QByteArray::number(attempt) + suffix;
    return m_shortTemporaryNames ? tag : '.' + name + tag;
}

int SafeRenamer::renameThroughTemporary(const QByteArray &from, const QByteArray &to)
{
    for (int attempt = 0; attempt < temporaryAttempts; ++attempt) {
        const QByteArray temporary = temporaryName(from, attempt, "");
        const int first = moveToFreeName(from, temporary);
        if (first == ENAMETOOLONG && !m_shortTemporaryNames) {
            useShortTemporaryNames();
            continue;
        }
        if (first == EEXIST)
            continue;
        if (first != 0)
            return first;
        const int second = moveToFreeName(temporary, to);
        // Where even the way back fails, the file stays under the temporary
        // name, which carries its old one.
        if (second != 0)
            moveToFreeName(temporary, from);
        return second;
    }
    return EEXIST;
}
