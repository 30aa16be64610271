#include "leftovers.h"

#include "batchjournal.h"
#include "fileoperations.h"
#include "saferename.h"
#include "temporaryname.h"

#include <algorithm>
#include <cerrno>

namespace {

// What became of a step that was put right.
enum class Outcome {
    PutRight,
    NothingLeft, // already done or undone, or what is there is not the batch's
    NotNow, // the medium refused: the step stays for the next time
    UnderTwoNames,
};

bool isOneFile(const FileIdentity &a, const FileIdentity &b)
{
    return a.device == b.device && a.inode == b.inode && a.type == b.type;
}

// Puts the steps of one batch right, the innermost first.
class StepRepair
{
public:
    StepRepair(SafeRenamer &renamer, bool ofThisBoot, bool onAShare)
        : m_renamer(renamer), m_operations(renamer.operations()), m_folder(renamer.folder()),
          m_ofThisBoot(ofThisBoot), m_onAShare(onAShare)
    {
    }

    Outcome putRight(const PendingStep &step)
    {
        switch (step.kind) {
        case LeftoverKind::Probe:
            return removeEmpty(step.hidden);
        case LeftoverKind::Part:
            return removePart(step);
        case LeftoverKind::Claim:
            return removeClaim(step);
        case LeftoverKind::Moving:
            return moveBack(step.hidden, step.from, step.to);
        case LeftoverKind::Link:
            return dropOldName(step);
        }
        return Outcome::NothingLeft;
    }

    Outcome moveBack(const QByteArray &hidden, const QByteArray &from, const QByteArray &to)
    {
        FileIdentity found;
        const int missing = m_operations.identify(m_folder, hidden, found);
        if (missing == ENOENT)
            return Outcome::NothingLeft;
        if (missing)
            return Outcome::NotNow;
        if (!found.isRegularFile())
            return Outcome::NothingLeft;
        int error = m_renamer.moveToFreeName(hidden, from);
        if (error == EEXIST && !to.isEmpty())
            error = m_renamer.moveToFreeName(hidden, to);
        if (error == EEXIST) {
            QByteArray visible;
            error = m_renamer.moveToVisibleName(hidden, from, visible);
        }
        return error == 0 ? Outcome::PutRight : Outcome::NotNow;
    }

    Outcome removeEmpty(const QByteArray &name)
    {
        FileIdentity found;
        const int error = m_operations.identify(m_folder, name, found);
        if (error)
            return error == ENOENT ? Outcome::NothingLeft : Outcome::NotNow;
        if (!found.isRegularFile() || found.size != 0)
            return Outcome::NothingLeft;
        return remove(name);
    }

private:
    // What a batch of an earlier boot left is moved to the trash instead:
    // the medium may not have been checked since the power went, and a
    // cluster of it may be shared with a named file.
    Outcome remove(const QByteArray &name)
    {
        const int error = m_ofThisBoot ? m_operations.unlink(m_folder, name)
                                       : m_operations.moveToTrash(m_folder, name);
        if (error == ENOENT)
            return Outcome::NothingLeft;
        return error ? Outcome::NotNow : Outcome::PutRight;
    }

    Outcome removePart(const PendingStep &step)
    {
        FileIdentity found;
        const int error = m_operations.identify(m_folder, step.hidden, found);
        if (error)
            return error == ENOENT ? Outcome::NothingLeft : Outcome::NotNow;
        if (!found.isRegularFile() || (step.made.inode != 0 && !isOneFile(found, step.made)))
            return Outcome::NothingLeft;
        if (!m_ofThisBoot && !m_onAShare && mayBeTheNamedCopy(found, step.to))
            return Outcome::NotNow;
        return remove(step.hidden);
    }

    // A power cut in the middle of naming a copy on a FAT medium can leave
    // both entries, the hidden one and the named one, on the same clusters.
    // A check of the medium gives them to the entry it reaches first and
    // empties the other: left where it is, the hidden one loses them; moved
    // to the trash, it may be reached first and empty the named copy. So
    // it waits until the medium has been checked. A copy keeps its
    // source's times: a named file of the same size and time may be it.
    // A share's server keeps its own disk whole: nothing there waits for
    // a check that this machine would make.
    bool mayBeTheNamedCopy(const FileIdentity &part, const QByteArray &finalName)
    {
        FileIdentity named;
        return part.size > 0 && !finalName.isEmpty()
                && m_operations.identify(m_folder, finalName, named) == 0 && named.isRegularFile()
                && named.size == part.size && named.modified.tv_sec == part.modified.tv_sec
                && named.modified.tv_nsec == part.modified.tv_nsec;
    }

    // A claim is still the empty file the batch made while the file was not
    // renamed onto it: the same file where the batch could note what it
    // made, else where the file is still under its old name. Where the
    // medium ignores case, a new spelling of the file's own name finds the
    // file itself: only a claim listed under a name of its own is one.
    Outcome removeClaim(const PendingStep &step)
    {
        FileIdentity found;
        const int error = m_operations.identify(m_folder, step.to, found);
        if (error)
            return error == ENOENT ? Outcome::NothingLeft : Outcome::NotNow;
        if (!found.isRegularFile() || found.size != 0)
            return Outcome::NothingLeft;
        // FUSE drivers number a card's files anew at each mount: the time
        // the claim was made then tells it, while the file was not renamed
        // onto it.
        FileIdentity source;
        const bool fileNotMoved = m_operations.identify(m_folder, step.from, source) == 0;
        const bool made = step.made.inode != 0 ? found.isSameFile(step.made)
                        || (fileNotMoved && found.modified.tv_sec == step.made.modified.tv_sec
                            && found.modified.tv_nsec == step.made.modified.tv_nsec)
                                               : m_ofThisBoot && fileNotMoved;
        if (!made)
            return Outcome::NothingLeft;
        if (SafeRenamer::differInCaseOnly(step.from, step.to) && !isListedApart(step.from, step.to))
            return Outcome::NothingLeft;
        return remove(step.to);
    }

    bool isListedApart(const QByteArray &one, const QByteArray &other)
    {
        bool seenOne = false, seenOther = false;
        const int error = m_operations.readNames(m_folder, [&](QByteArrayView name, unsigned char, ino_t) {
            seenOne = seenOne || name == one;
            seenOther = seenOther || name == other;
        });
        return error == 0 && seenOne && seenOther;
    }

    // A file linked under its new name keeps it; its old name goes while
    // both are still one file, as far as the medium can tell. Shares make
    // inode numbers up per path: both names then stay.
    Outcome dropOldName(const PendingStep &step)
    {
        FileIdentity old, linked;
        const int oldError = m_operations.identify(m_folder, step.from, old);
        const int newError = m_operations.identify(m_folder, step.to, linked);
        if (oldError == ENOENT || newError == ENOENT)
            return Outcome::NothingLeft;
        if (oldError || newError)
            return Outcome::NotNow;
        // Both names still show the file as it was linked: one file where
        // the medium's numbers say so; where they differ, they may be made
        // up per path (shares) and nobody can tell.
        const auto asLinked = [&](const FileIdentity &found) {
            return found.isRegularFile()
                    && (step.made.inode == 0
                        || (found.size == step.made.size
                            && found.modified.tv_sec == step.made.modified.tv_sec
                            && found.modified.tv_nsec == step.made.modified.tv_nsec));
        };
        if (!asLinked(old) || !asLinked(linked))
            return Outcome::NothingLeft; // never linked, or changed since: two files
        if (!isOneFile(old, linked)) {
            // A hidden name of the batch's own is its enclosing step's to
            // put right.
            return TemporaryName::read(step.from) ? Outcome::NothingLeft : Outcome::UnderTwoNames;
        }
        return m_operations.unlink(m_folder, step.from) == 0 ? Outcome::PutRight : Outcome::NotNow;
    }

    SafeRenamer &m_renamer;
    FileOperations &m_operations;
    const int m_folder;
    const bool m_ofThisBoot;
    const bool m_onAShare;
};

// Newest first: a batch that died while putting an older one right left
// steps that must be undone before the older ones are.
void sortNewestFirst(QList<QByteArray> &names)
{
    const auto started = [](const QByteArray &name) {
        const QList<QByteArray> parts = name.split('-');
        return std::pair(parts.value(0).toLongLong(), parts.value(1).toLongLong());
    };
    std::sort(names.begin(), names.end(),
              [&](const QByteArray &a, const QByteArray &b) { return started(a) > started(b); });
}

// A journal of a batch on the folder that no longer runs, held locked
// until it is put right.
struct DeadJournal
{
    QByteArray name;
    int file;
    BatchJournal::Content content;
};

bool belongsTo(const BatchJournal::Content &content, const FolderPlace &place)
{
    return (!place.key.isEmpty() && content.folder == place.key)
            || (!place.path.isEmpty() && content.path == place.path);
}

QList<DeadJournal> takeDeadJournals(FileOperations &operations, const FolderPlace &place)
{
    QList<QByteArray> names = operations.journalNames();
    sortNewestFirst(names);
    QList<DeadJournal> taken;
    for (const QByteArray &name : std::as_const(names)) {
        QByteArray bytes;
        const int journal = operations.openJournal(name, bytes);
        if (journal < 0)
            continue; // its batch still runs, it has just gone, or it is not the user's
        const std::optional<BatchJournal::Content> content = BatchJournal::decode(bytes);
        if (!content) {
            // A batch killed before it wrote its first step leaves an empty
            // journal; anything else is not one of ours.
            if (bytes.isEmpty())
                operations.removeJournal(name);
            else
                operations.setJournalAside(name, "it is not a whole journal of this program");
        } else if (const QByteArray why = BatchJournal::whyUntrusted(*content); !why.isEmpty()) {
            operations.setJournalAside(name, why);
        } else if (content->steps.isEmpty()) {
            operations.removeJournal(name);
        } else if (belongsTo(*content, place)) {
            taken.append({ name, journal, *content });
            continue;
        }
        operations.closeFile(journal);
    }
    return taken;
}

void putRight(FileOperations &operations, SafeRenamer &renamer, bool shared,
              const QList<DeadJournal> &journals, LeftoversReport &report)
{
    const QByteArray boot = operations.bootTag();
    for (const DeadJournal &journal : journals) {
        StepRepair repair(renamer, !boot.isEmpty() && journal.content.boot == boot, shared);
        BatchJournal::Content left = journal.content;
        left.steps.clear();
        const QList<PendingStep> &steps = journal.content.steps;
        for (auto step = steps.crbegin(); step != steps.crend(); ++step) {
            switch (repair.putRight(*step)) {
            case Outcome::PutRight:
                ++report.putRight;
                break;
            case Outcome::NotNow:
                left.steps.prepend(*step);
                break;
            case Outcome::UnderTwoNames:
                // Told again at each opening, until the user has kept one.
                report.underTwoNames.append({ step->from, step->to });
                left.steps.prepend(*step);
                break;
            case Outcome::NothingLeft:
                break;
            }
        }
        if (left.steps.isEmpty())
            operations.removeJournal(journal.name);
        else
            operations.writeJournal(journal.file, BatchJournal::encode(left));
        operations.closeFile(journal.file);
    }
}

// A hidden name of a batch of an earlier boot: that batch no longer runs
// here, whatever its journal says. A power cut loses what the journal's
// local disk had not yet written, or the whole journal, independently of
// what the medium kept; the name itself then tells what to do. Names of
// batches of this boot are left to their journals, as such a batch may
// still run.
bool putRightFromItsName(SafeRenamer &renamer, bool shared, const TemporaryName &temporary,
                         const QByteArray &name)
{
    StepRepair repair(renamer, false, shared);
    switch (temporary.kind) {
    case LeftoverKind::Probe:
        return repair.removeEmpty(name) == Outcome::PutRight;
    case LeftoverKind::Part:
        return repair.putRight({ LeftoverKind::Part, {}, temporary.original, name, {} })
                == Outcome::PutRight;
    case LeftoverKind::Moving:
        // A name too long to carry the file's own comes out visible as is.
        return repair.moveBack(name,
                               temporary.original.isEmpty() ? name.mid(1) : temporary.original, {})
                == Outcome::PutRight;
    default:
        return false;
    }
}

void putRightWhatOtherBootsLeft(FileOperations &operations, SafeRenamer &renamer, bool shared,
                                const LeftoversRequest &request, LeftoversReport &report)
{
    const QByteArray boot = operations.bootTag();
    if (boot.isEmpty())
        return;
    const QList<QByteArray> &names
            = request.hiddenNames ? *request.hiddenNames : renamer.hiddenNamesInFolder();
    for (const QByteArray &name : names) {
        const std::optional<TemporaryName> temporary = TemporaryName::read(name);
        if (!temporary || temporary->boot.isEmpty() || temporary->boot == boot)
            continue;
        // Another machine may be in the middle of its batch on a share.
        if (shared && !request.userSaidSo)
            report.awaitingWord.append(name);
        else if (putRightFromItsName(renamer, shared, *temporary, name))
            ++report.putRight;
    }
}

} // namespace

LeftoversReport putLeftoversRight(FileOperations &operations, int folder,
                                  const LeftoversRequest &request)
{
    LeftoversReport report;
    const FolderPlace place = operations.placeOf(folder);
    const QList<DeadJournal> journals = takeDeadJournals(operations, place);
    if (journals.isEmpty() && !request.lookForNamesOfOtherBoots)
        return report;
    BatchJournal journal(operations, folder);
    SafeRenamer renamer(operations, folder, &journal);
    putRight(operations, renamer, place.shared, journals, report);
    if (request.lookForNamesOfOtherBoots)
        putRightWhatOtherBootsLeft(operations, renamer, place.shared, request, report);
    return report;
}

LeftoversReport putLeftoversRightIn(FileOperations &operations, const QByteArray &folderPath,
                                    const LeftoversRequest &request)
{
    if (!request.lookForNamesOfOtherBoots && operations.journalNames().isEmpty())
        return {};
    LeftoversReport report;
    const int folder = operations.openFolder(folderPath);
    if (folder < 0)
        return report;
    if (operations.tryLockFolder(folder) == EWOULDBLOCK)
        report.folderBusy = true;
    else
        report = putLeftoversRight(operations, folder, request);
    operations.closeFolder(folder); // and with it the lock
    return report;
}
