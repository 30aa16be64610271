#include "saferename.h"

#include "batchjournal.h"
#include "fileoperations.h"

#include <QString>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <dirent.h>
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
    // SFTP servers on media without links answer EACCES or EPERM.
    return error == EPERM || error == EACCES || error == EOPNOTSUPP || error == ENOSYS
            || error == EMLINK || error == EXDEV;
}

bool isAscii(const QByteArray &name)
{
    return std::all_of(name.begin(), name.end(), [](char c) { return uchar(c) < 0x80; });
}

} // namespace

bool SafeRenamer::differInCaseOnly(const QByteArray &from, const QByteArray &to)
{
    if (from == to)
        return false;
    // Most names are ASCII, whose case folding is plain; asked once per file.
    if (isAscii(from) && isAscii(to))
        return from.size() == to.size()
                && qstrnicmp(from.constData(), to.constData(), from.size()) == 0;
    return QString::fromUtf8(from).toCaseFolded() == QString::fromUtf8(to).toCaseFolded();
}

namespace {

// Refusals of a link that certainly made nothing.
bool linkRefused(int error)
{
    return linksUnsupported(error) || error == EEXIST || error == ENOENT || error == EINVAL
            || SafeRenamer::isTooLong(error);
}

} // namespace

SafeRenamer::SafeRenamer(FileOperations &operations, int folder, BatchJournal *journal)
    : m_operations(operations), m_folder(folder),
      m_ownJournal(journal ? nullptr : std::make_unique<BatchJournal>(operations, folder)),
      m_journal(journal ? journal : m_ownJournal.get()),
      m_writesNamesFirst(operations.writesNamesFirst(folder))
{
}

bool SafeRenamer::isTooLong(int error)
{
    return error == ENAMETOOLONG || error == EBADMSG;
}

int SafeRenamer::rename(const QByteArray &from, const QByteArray &to, QByteArray *keptAs)
{
    if (!differInCaseOnly(from, to))
        return moveToFreeName(from, to, Entry::OnlyAFile);
    // Where the medium tells case apart, a new spelling is a name like any
    // other. Where it ignores case, the file itself holds the new spelling,
    // so it goes through a temporary name; and a share that was asked for
    // the new spelling would remember it as taken for a while after the
    // file left it, so the spelling is not tried before.
    if (!mediumIgnoresCase()) {
        const int error = moveToFreeName(from, to, Entry::OnlyAFile);
        // A medium may ignore the case of some letters only.
        if (error != EEXIST)
            return error;
    }
    return renameThroughTemporary(from, to, keptAs);
}

// Asked once, of the folder itself: a hidden empty file is made under one
// spelling and looked up under another.
bool SafeRenamer::mediumIgnoresCase()
{
    if (m_ignoresCase != Offered::Unknown)
        return m_ignoresCase == Offered::Yes;
    m_ignoresCase = Offered::Yes; // unless the medium shows otherwise
    for (int attempt = 0; attempt < temporaryAttempts; ++attempt) {
        const QByteArray probe = temporaryName({}, attempt, LeftoverKind::Probe);
        BatchJournal::Step step = m_journal->begin({ LeftoverKind::Probe, {}, {}, probe, {} });
        if (!step.isNoted())
            break; // the safe way then
        const int claimed = m_operations.claim(m_folder, probe);
        if (claimed != 0)
            step.finish();
        if (claimed == EEXIST)
            continue;
        if (claimed != 0)
            break;
        FileIdentity found;
        if (m_operations.identify(m_folder, probe.toUpper(), found) == ENOENT)
            m_ignoresCase = Offered::No;
        if (m_operations.unlink(m_folder, probe) == 0)
            step.finish();
        break;
    }
    return m_ignoresCase == Offered::Yes;
}

int SafeRenamer::moveToFreeName(const QByteArray &from, const QByteArray &to, Entry entry)
{
    const int error = moveByTheMediumsWay(from, to, entry);
    if (error == 0) {
        moved(from, to);
        settle(to);
    }
    return error;
}

// Where the medium writes names first, the moved file is written back at
// once, so that its new name holds its content on the medium before the
// batch goes on. The move is done either way: a medium that cannot write
// here fails the next call too.
void SafeRenamer::settle(const QByteArray &name)
{
    if (!m_writesNamesFirst)
        return;
    struct stat status;
    const int file = m_operations.openSource(m_folder, name, status);
    if (file < 0)
        return;
    m_operations.flushFile(file);
    m_operations.closeFile(file);
}

// What the entry is, is asked once, with the look-up that linking makes
// anyway; the other ways ask first. No way renames only regular files by
// itself, so an entry swapped in for the file in the moment after the
// question is still moved.
int SafeRenamer::moveByTheMediumsWay(const QByteArray &from, const QByteArray &to, Entry entry)
{
    if (m_noReplaceRenames != Offered::No) {
        if (entry == Entry::OnlyAFile) {
            if (const int error = requireRegularFile(from))
                return error;
            entry = Entry::Any;
        }
        const int error = m_operations.renameNoReplace(m_folder, from, to);
        if (!noReplaceUnsupported(error)) {
            m_noReplaceRenames = Offered::Yes;
            return error;
        }
        m_noReplaceRenames = Offered::No;
    }
    if (m_hardLinks != Offered::No) {
        const int error = linkAndUnlink(from, to, entry);
        if (error < 0)
            return -error; // the entry refused, not the medium
        if (!linksUnsupported(error)) {
            m_hardLinks = Offered::Yes;
            return error;
        }
        m_hardLinks = Offered::No;
        if (entry == Entry::OnlyAFile)
            entry = Entry::Any; // a regular file that the medium would not link
    }
    if (entry == Entry::OnlyAFile)
        if (const int error = requireRegularFile(from))
            return error;
    return claimAndRename(from, to);
}

// The folder's listing tells most entries' type, for all of them in one
// read: cheaper than a look-up per file where renames themselves are cheap.
// Where it does not tell, the entry is looked up. Only what is not a file is
// kept of the read, so that each file costs no more than a miss in a small
// table. An entry swapped for the file after the read (or made under a
// listed name that was gone at the read) is still moved, as after any
// look-up.
int SafeRenamer::requireRegularFile(const QByteArray &name)
{
    if (readFolderOnce()) {
        const char type = m_notFilesWhenRead.value(name, char(DT_REG));
        if (type == char(DT_REG))
            return 0;
        if (type != char(DT_UNKNOWN))
            return notARegularFile;
    }
    FileIdentity identity;
    if (const int error = m_operations.identify(m_folder, name, identity))
        return error;
    return identity.isRegularFile() ? 0 : notARegularFile;
}

// Returns an errno value, negated where a folder or other entry that is not
// a regular file takes no link, or where only a file is to move and the entry
// is not one (notARegularFile): that says nothing of the medium. The batch's
// own hidden file is not looked up: each look-up is a round trip on a share.
int SafeRenamer::linkAndUnlink(const QByteArray &from, const QByteArray &to, Entry entry)
{
    const bool own = entry == Entry::OwnFile;
    FileIdentity before;
    before.type = S_IFREG;
    if (!own)
        if (const int error = m_operations.identify(m_folder, from, before))
            return error;
    if (entry == Entry::OnlyAFile && !before.isRegularFile())
        return -notARegularFile;
    // Between the link and the unlink the file is under both names: noted,
    // so that a batch cut short there is mended.
    BatchJournal::Step step = m_journal->begin({ LeftoverKind::Link, from, to, {}, before });
    if (!step.isNoted())
        return noJournal;
    if (const int error = m_operations.link(m_folder, from, to)) {
        if (linkRefused(error))
            step.finish();
        return before.isRegularFile() || !linksUnsupported(error) ? error : -error;
    }
    // Drop the old name only while it still names the file that was linked.
    // Where another process has put something else there meanwhile, the file
    // lives on under the new name alone, and that other file stays.
    FileIdentity after;
    if (!own) {
        const int error = m_operations.identify(m_folder, from, after);
        if (error || !after.isSameFile(before)) {
            if (error == 0 || error == ENOENT)
                step.finish();
            return 0;
        }
    }
    if (const int error = m_operations.unlink(m_folder, from)) {
        if (m_operations.unlink(m_folder, to) == 0) // the file keeps its old name alone
            step.finish();
        return error;
    }
    step.finish();
    return 0;
}

// Media with neither no-replace renames nor hard links offer nothing atomic.
// Creating the new name exclusively first claims it: a file that anyone
// made there before is found, and from then on the plain rename replaces
// only the empty claim. Batches of this program on the same folder are
// kept apart by the folder lock; what remains open is another program that
// opens the claim before the rename and writes into it only after it.
//
// A claim is noted before it is made where the name is free as far as the
// batch knows: a batch killed while the medium makes the claim (a FUSE
// driver finishes a request whose caller was killed) leaves an empty file
// that can then be told from one that refused the claim. Where the name
// is known taken the claim is noted once made.
int SafeRenamer::claimAndRename(const QByteArray &from, const QByteArray &to)
{
    if (!m_journal->isAvailable())
        return noJournal;
    const PendingStep noted { LeftoverKind::Claim, from, to, {}, {} };
    const bool noteFirst = isFreeAsFarAsKnown(to, from);
    BatchJournal::Step step;
    if (noteFirst) {
        step = m_journal->begin(noted);
        if (!step.isNoted())
            return noJournal;
    }
    if (const int error = m_operations.claim(m_folder, to)) {
        step.finish();
        return error;
    }
    if (!noteFirst) {
        step = m_journal->begin(noted);
        if (!step.isNoted()) {
            m_operations.unlink(m_folder, to); // just made, and nobody's but ours
            return noJournal;
        }
    }
    // Still the empty file made above? A program that found the name free
    // just before the claim may have opened it since and begun writing: the
    // name is then theirs. The medium answers this from what it has just
    // said about the claim, without a request of its own.
    FileIdentity claimed;
    if (const int error = m_operations.identify(m_folder, to, claimed))
        return error; // unknown what is there: the journal keeps the claim
    if (!claimed.isRegularFile() || claimed.size != 0) {
        step.finish();
        return EEXIST;
    }
    step.made(claimed);
    if (const int error = m_operations.renameReplacing(m_folder, from, to)) {
        giveUpClaim(to, claimed, step);
        return error;
    }
    step.finish();
    return 0;
}

// Removes a claim again while it is still the empty file made; where the
// medium does not let it, the journal keeps it for the next opening of the
// folder.
void SafeRenamer::giveUpClaim(const QByteArray &name, const FileIdentity &made,
                              BatchJournal::Step &step)
{
    FileIdentity now;
    const int error = m_operations.identify(m_folder, name, now);
    if (error == ENOENT || (error == 0 && !now.isSameFile(made))
        || (error == 0 && m_operations.unlink(m_folder, name) == 0))
        step.finish();
}

const QList<QByteArray> &SafeRenamer::hiddenNamesInFolder()
{
    readFolderOnce();
    return m_hiddenNamesRead;
}

void SafeRenamer::forgetFolderRead()
{
    m_folderReadable.reset();
    m_notFilesWhenRead.clear();
    m_hiddenNamesRead.clear();
    m_inodesRead.reset();
    m_knownNames.reset();
}

std::optional<InodeTable> SafeRenamer::takeInodesRead()
{
    m_inodesExpected = -1; // a later read need not keep them
    return std::exchange(m_inodesRead, std::nullopt);
}

void SafeRenamer::takeEntriesAsListed(const QList<QByteArray> &links)
{
    forgetFolderRead();
    for (const QByteArray &link : links)
        m_notFilesWhenRead.insert(link, char(DT_LNK));
    m_folderReadable = true;
}

bool SafeRenamer::readFolderOnce()
{
    if (!m_folderReadable) {
        if (m_inodesExpected >= 0) {
            m_inodesRead.emplace();
            m_inodesRead->reserve(m_inodesExpected);
        }
        const int error = m_operations.readNames(
                m_folder, [this](QByteArrayView name, unsigned char type, ino_t inode) {
                    if (type != DT_REG)
                        m_notFilesWhenRead.insert(name.toByteArray(), char(type));
                    if (name.startsWith('.'))
                        m_hiddenNamesRead.append(name.toByteArray());
                    if (m_inodesRead)
                        m_inodesRead->add(name, inode);
                });
        m_folderReadable = error == 0;
        if (error) { // a part is not the whole
            m_notFilesWhenRead.clear();
            m_hiddenNamesRead.clear();
            m_inodesRead.reset();
        }
    }
    return *m_folderReadable;
}

// Compared without case: where the medium tells case apart, a name counted
// taken is only noted later. A new spelling of a file's own name is held by
// nothing but the file.
bool SafeRenamer::isFreeAsFarAsKnown(const QByteArray &name, const QByteArray &heldBy)
{
    if (!m_knownNames) {
        // Only here, where names are claimed one by one, are all of them
        // kept: such media take far longer to rename than to read.
        QHash<QString, int> known;
        const int error
                = m_operations.readNames(m_folder, [&](QByteArrayView taken, unsigned char, ino_t) {
                      ++known[QString::fromUtf8(taken).toCaseFolded()];
                  });
        if (error)
            return false;
        m_knownNames = std::move(known);
    }
    const QString key = QString::fromUtf8(name).toCaseFolded();
    const int holders = m_knownNames->value(key);
    return holders == 0 || (holders == 1 && QString::fromUtf8(heldBy).toCaseFolded() == key);
}

void SafeRenamer::moved(const QByteArray &from, const QByteArray &to)
{
    if (!m_knownNames)
        return;
    const QString left = QString::fromUtf8(from).toCaseFolded();
    if (--(*m_knownNames)[left] <= 0)
        m_knownNames->remove(left);
    ++(*m_knownNames)[QString::fromUtf8(to).toCaseFolded()];
}

QByteArray SafeRenamer::temporaryName(const QByteArray &name, int attempt, LeftoverKind kind) const
{
    const TemporaryName temporary { kind, name, m_operations.bootTag(),
                                    QByteArray::number(::getpid()), attempt };
    // Chosen up front: some shares answer a name that is too long with an
    // error that says something else.
    const QByteArray full = temporary.name();
    if (m_shortTemporaryNames || full.size() > NAME_MAX)
        return temporary.shortName();
    return full;
}

int SafeRenamer::moveToVisibleName(const QByteArray &from, const QByteArray &name,
                                   QByteArray &keptAs)
{
    const qsizetype dot = name.lastIndexOf('.');
    const qsizetype stemEnd = dot > 0 ? dot : name.size();
    int error = EEXIST;
    for (int number = 2; error == EEXIST && number < temporaryAttempts; ++number) {
        keptAs = name.left(stemEnd) + " (" + QByteArray::number(number) + ')' + name.mid(stemEnd);
        error = moveToFreeName(from, keptAs);
    }
    if (error)
        keptAs.clear();
    return error;
}

int SafeRenamer::renameThroughTemporary(const QByteArray &from, const QByteArray &to,
                                        QByteArray *keptAs)
{
    for (int attempt = 0; attempt < temporaryAttempts; ++attempt) {
        const QByteArray temporary = temporaryName(from, attempt, LeftoverKind::Moving);
        BatchJournal::Step step
                = m_journal->begin({ LeftoverKind::Moving, from, to, temporary, {} });
        if (!step.isNoted())
            return noJournal;
        const int first = moveToFreeName(from, temporary, Entry::OnlyAFile);
        if (first != 0)
            step.finish(); // the file has not moved
        if (isTooLong(first) && !m_shortTemporaryNames) {
            useShortTemporaryNames();
            continue;
        }
        if (first == EEXIST)
            continue;
        if (first != 0)
            return first;
        const int second = moveToFreeName(temporary, to);
        if (second == 0) {
            step.finish();
            return 0;
        }
        if (moveToFreeName(temporary, from) == 0) {
            step.finish();
            return second;
        }
        // Neither name can be had: the file is not left hidden, where the
        // medium allows.
        QByteArray visible;
        if (moveToVisibleName(temporary, from, visible) == 0)
            step.finish();
        else
            visible = temporary;
        if (keptAs)
            *keptAs = visible;
        return second;
    }
    return EEXIST;
}
