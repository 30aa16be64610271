#include "leftovers.h"

#include "batchjournal.h"
#include "fileoperations.h"
#include "pathtext.h"
#include "saferename.h"
#include "temporaryname.h"

#include <algorithm>
#include <cerrno>

namespace {

bool isEmptyFile(FileOperations &operations, int folder, const QByteArray &name,
                 FileIdentity &identity)
{
    return operations.identify(folder, name, identity) == 0 && identity.isRegularFile()
            && identity.size == 0;
}

bool isListedApart(FileOperations &operations, int folder, const QByteArray &one,
                   const QByteArray &other)
{
    bool seenOne = false, seenOther = false;
    const int error = operations.readNames(folder, [&](QByteArrayView name, unsigned char) {
        seenOne = seenOne || name == one;
        seenOther = seenOther || name == other;
    });
    return error == 0 && seenOne && seenOther;
}

bool putRight(SafeRenamer &renamer, const PendingStep &step)
{
    FileOperations &operations = renamer.operations();
    const int folder = renamer.folder();
    FileIdentity identity;
    switch (step.kind) {
    case PendingStep::Probe:
        return isEmptyFile(operations, folder, step.temporary, identity)
                && operations.unlink(folder, step.temporary) == 0;
    case PendingStep::Part:
        return operations.identify(folder, step.temporary, identity) == 0
                && identity.isRegularFile() && operations.unlink(folder, step.temporary) == 0;
    case PendingStep::Claim: {
        // The claim is still empty while the file has not been renamed onto
        // it. Where the medium ignores case, a new spelling of the file's
        // own name finds the file itself: only a claim listed under a name
        // of its own is one.
        FileIdentity source;
        return operations.identify(folder, step.from, source) == 0
                && isEmptyFile(operations, folder, step.to, identity)
                && (!SafeRenamer::differInCaseOnly(step.from, step.to)
                    || isListedApart(operations, folder, step.from, step.to))
                && operations.unlink(folder, step.to) == 0;
    }
    case PendingStep::Temporary: {
        if (operations.identify(folder, step.temporary, identity) != 0)
            return false;
        int error = renamer.moveToFreeName(step.temporary, step.from);
        if (error == EEXIST)
            error = renamer.moveToFreeName(step.temporary, step.to);
        if (error == EEXIST) {
            QByteArray visible;
            error = renamer.moveToVisibleName(step.temporary, step.from, visible);
        }
        return error == 0;
    }
    }
    return false;
}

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

// The journals of batches on the folder that no longer run, newest first,
// each held locked until it is put right.
struct DeadJournal
{
    QByteArray name;
    int file;
    QList<PendingStep> steps;
};

QList<DeadJournal> takeDeadJournals(FileOperations &operations, const QByteArray &folderPath)
{
    QList<QByteArray> names = operations.journalNames();
    sortNewestFirst(names);
    const QByteArray key = BatchJournal::folderKey(folderPath);
    QList<DeadJournal> taken;
    for (const QByteArray &name : std::as_const(names)) {
        QByteArray content;
        const int journal = operations.openJournal(name, content);
        if (journal < 0)
            continue; // its batch still runs, or it has just gone
        QByteArray folder;
        QList<PendingStep> steps;
        const bool whole = BatchJournal::decode(content, folder, steps);
        if (whole && folder == key && !steps.isEmpty()) {
            taken.append({ name, journal, steps });
            continue;
        }
        // A journal cut short never held a step: its batch died before it
        // wrote the first. One without steps has nothing left to do.
        if (!whole || steps.isEmpty())
            operations.removeJournal(name);
        operations.closeFile(journal);
    }
    return taken;
}

int putRight(SafeRenamer &renamer, const QList<DeadJournal> &journals)
{
    FileOperations &operations = renamer.operations();
    int putRightCount = 0;
    for (const DeadJournal &journal : journals) {
        for (auto step = journal.steps.crbegin(); step != journal.steps.crend(); ++step)
            putRightCount += putRight(renamer, *step) ? 1 : 0;
        operations.removeJournal(journal.name);
        operations.closeFile(journal.file);
    }
    return putRightCount;
}

// A hidden name of a batch of an earlier boot: that batch no longer runs,
// whatever its journal says. A power cut loses what the journal's local
// disk had not yet written, or the whole journal, independently of what the
// medium kept; the name itself then tells what to do. Names of batches of
// this boot are left to their journals, as such a batch may still run.
bool putRightFromItsName(SafeRenamer &renamer, const QByteArray &name, const QByteArray &boot)
{
    const std::optional<TemporaryName> temporary = TemporaryName::read(name);
    if (!temporary || temporary->boot.isEmpty() || temporary->boot == boot)
        return false;
    FileOperations &operations = renamer.operations();
    const int folder = renamer.folder();
    FileIdentity identity;
    switch (temporary->kind) {
    case TemporaryName::Probe:
        return isEmptyFile(operations, folder, name, identity)
                && operations.unlink(folder, name) == 0;
    case TemporaryName::Part:
        // Its source is still there: an unfinished copy is nothing to keep.
        return operations.identify(folder, name, identity) == 0 && identity.isRegularFile()
                && operations.unlink(folder, name) == 0;
    case TemporaryName::Moving: {
        if (operations.identify(folder, name, identity) != 0 || !identity.isRegularFile())
            return false;
        // A name too long to carry the file's own comes out visible as is.
        const QByteArray back = temporary->original.isEmpty() ? name.mid(1) : temporary->original;
        int error = renamer.moveToFreeName(name, back);
        if (error == EEXIST) {
            QByteArray visible;
            error = renamer.moveToVisibleName(name, back, visible);
        }
        return error == 0;
    }
    }
    return false;
}

int putRightWhatEarlierBootsLeft(SafeRenamer &renamer)
{
    const QByteArray boot = renamer.operations().bootTag();
    if (boot.isEmpty())
        return 0;
    // The batch's own read of the folder, which it makes anyway on most media.
    const QList<QByteArray> names = renamer.hiddenNamesInFolder();
    int putRightCount = 0;
    for (const QByteArray &name : names)
        putRightCount += putRightFromItsName(renamer, name, boot) ? 1 : 0;
    if (putRightCount > 0)
        renamer.forgetFolderRead();
    return putRightCount;
}

} // namespace

int putLeftoversRight(SafeRenamer &renamer, const QByteArray &folderPath)
{
    return putRight(renamer, takeDeadJournals(renamer.operations(), folderPath))
            + putRightWhatEarlierBootsLeft(renamer);
}

int putLeftoversRight(FileOperations &operations, const QString &folderPath,
                      bool namesShowLeftovers)
{
    const QByteArray path = pathBytes(folderPath);
    const QList<DeadJournal> journals = takeDeadJournals(operations, path);
    if (journals.isEmpty() && !namesShowLeftovers)
        return 0;
    int putRightCount = 0;
    const int folder = operations.openFolder(path);
    if (folder >= 0 && operations.tryLockFolder(folder) != EWOULDBLOCK) {
        BatchJournal journal(operations, path);
        SafeRenamer renamer(operations, folder, &journal);
        putRightCount = putRight(renamer, journals)
                + (namesShowLeftovers ? putRightWhatEarlierBootsLeft(renamer) : 0);
    } else {
        for (const DeadJournal &journal : journals)
            operations.closeFile(journal.file); // a batch on it puts it right
    }
    if (folder >= 0)
        operations.closeFolder(folder); // and with it the lock
    return putRightCount;
}
