#include "batchplan.h"

#include "fileoperations.h"
#include "namereplacement.h"
#include "newname.h"

#include <atomic>
#include <dirent.h>
#include <system_error>
#include <thread>
#include <vector>

namespace {

FileResult refused(NameProblem problem, const QByteArray &newName = {})
{
    return { FileFate::NameRefused, newName, 0, {}, problem };
}

FileResult newNameFor(const QByteArray &name, BatchAction action,
                      const NameReplacement &replacement)
{
    if (action == BatchAction::Trash)
        return { FileFate::NotReached, {} };
    NameReplacement::Result replaced = replacement.of(name);
    switch (replaced.outcome) {
    case NameReplacement::Outcome::NotText:
        return { FileFate::NotText, {} };
    case NameReplacement::Outcome::Unchanged:
        return { FileFate::Unchanged, {} };
    case NameReplacement::Outcome::NotWritable:
        return refused(NameProblem::NotWritable);
    case NameReplacement::Outcome::Replaced:
        break;
    }
    if (const NameProblem problem = nameProblem(replaced.name); problem != NameProblem::None)
        return refused(problem, replaced.name);
    if (wouldHide(name, replaced.name))
        return refused(NameProblem::WouldHide, replaced.name);
    return { FileFate::NotReached, std::move(replaced.name) };
}

// The spelling a medium that ignores case files a name under. Names that
// are not text are compared as they are.
QByteArray caseKey(const QByteArray &name, bool ignoresCase)
{
    if (!ignoresCase)
        return name;
    const std::optional<QString> text = decodeNameExactly(name);
    return text ? text->toCaseFolded().toUtf8() : name;
}

// One spelling of the name that differs in case, if it has one.
std::optional<QByteArray> otherCase(const QByteArray &name)
{
    const std::optional<QString> text = decodeNameExactly(name);
    if (!text)
        return std::nullopt;
    QString flipped = *text;
    for (QChar &c : flipped)
        c = c.isUpper() ? c.toLower() : c.toUpper();
    if (flipped == *text)
        return std::nullopt;
    return encodeNameExactly(flipped);
}

// A name given by undo or redo: the one the file had before, which hides
// it no more than it did then.
FileResult givenNewName(const QByteArray &name, const QByteArray &given)
{
    if (given == name)
        return { FileFate::Unchanged, {} };
    if (const NameProblem problem = nameProblem(given); problem != NameProblem::None)
        return refused(problem, given);
    return { FileFate::NotReached, given };
}

// Why the medium is known not to take a file's new name, if it is.
NameProblem problemWithinLimits(const FileResult &file, const NameLimits &limits)
{
    if (file.fate != FileFate::NotReached || file.newName.isEmpty())
        return NameProblem::None;
    return limits.problemWith(file.newName);
}

// Each file's fate as far as its own name tells, for a run of the listed
// files; with facts, also what the medium and the folder's entries tell,
// the hash of the spelling each new name is filed under, and which new
// names a file of the folder holds.
struct OwnNames
{
    const BatchRequest &request;
    const FolderFacts *facts;
    // Per listed file, written by one thread each: where the medium
    // ignores case, the spelling of its new name; the hash of that
    // spelling.
    QByteArray *keys;
    size_t *hashes;

    struct Part
    {
        BatchPlan plan;
        QList<qsizetype> held;
    };

    Part work(qsizetype from, qsizetype to, qsizetype room) const
    {
        Part part;
        part.plan.reserve(room);
        const NameReplacement replacement(request.searchText, request.replacementText);
        for (qsizetype i = from; i < to; ++i) {
            const QByteArray &name = request.names[i];
            FileResult file = request.newNames ? givenNewName(name, request.newNames->value(i))
                                               : newNameFor(name, request.action, replacement);
            if (facts && file.fate == FileFate::NotReached)
                checkAgainstFolder(i, file);
            part.plan.append(std::move(file));
        }
        if (facts && request.action != BatchAction::Trash)
            findHeld(from, part);
        return part;
    }

    // Apart from the work on each name, so that the look-ups, each far
    // from the last in memory, wait for memory together.
    void findHeld(qsizetype from, Part &part) const
    {
        for (qsizetype at = 0; at < part.plan.size(); ++at) {
            const FileResult &file = std::as_const(part.plan)[at];
            if (file.fate != FileFate::NotReached)
                continue;
            const qsizetype i = from + at;
            if (facts->keyHashes.contains(hashes[i])
                && facts->byKey.contains(facts->ignoresCase ? keys[i] : file.newName))
                part.held.append(i);
        }
    }

    void checkAgainstFolder(qsizetype i, FileResult &file) const
    {
        if (const NameProblem problem = problemWithinLimits(file, facts->limits);
            problem != NameProblem::None) {
            file = refused(problem, file.newName);
            return;
        }
        if (facts->notFiles.contains(request.names[i])) {
            file = { FileFate::NotAFile, {} };
            return;
        }
        if (request.action == BatchAction::Trash)
            return;
        const QByteArray &key
                = facts->ignoresCase ? (keys[i] = caseKey(file.newName, true)) : file.newName;
        hashes[i] = NameHashes::hashOf(key);
    }
};

// Files are worked out in runs of this many, taken in turn by two threads:
// the one that starts later, or on a core that was resting, takes fewer.
constexpr qsizetype filesPerRun = 4096;

// Parts of a plan for runs of files, made by this thread and, where there
// are several runs, by a second thread working alongside.
std::vector<OwnNames::Part> partsOf(const OwnNames &own, qsizetype count)
{
    const qsizetype runs = (count + filesPerRun - 1) / filesPerRun;
    std::vector<OwnNames::Part> parts(size_t(std::max<qsizetype>(runs, 1)));
    std::atomic<qsizetype> nextRun = 0;
    const auto work = [&] {
        for (qsizetype run; (run = nextRun.fetch_add(1)) < runs;) {
            const qsizetype from = run * filesPerRun;
            const qsizetype to = std::min(count, from + filesPerRun);
            parts[size_t(run)] = own.work(from, to, to - from);
        }
    };
    std::optional<std::thread> helper;
    if (runs > 1 && std::thread::hardware_concurrency() > 1) {
        try {
            helper.emplace(work);
        } catch (const std::system_error &) {
            // No thread to be had: this one does it all.
        }
    }
    work();
    if (helper)
        helper->join();
    return parts;
}

} // namespace

QByteArray FolderFacts::holderOf(const QByteArray &name) const
{
    return byKey.value(caseKey(name, ignoresCase));
}

std::optional<FolderFacts> readFolderFacts(FileOperations &operations, int folder)
{
    FolderFacts facts;
    const int error
            = operations.readNames(folder, [&](QByteArrayView name, unsigned char type, ino_t) {
                  const QByteArray bytes = name.toByteArray();
                  if (bytes == "." || bytes == "..")
                      return;
                  facts.names.append(bytes);
                  if (type != DT_REG && type != DT_UNKNOWN)
                      facts.notFiles.insert(bytes);
              });
    if (error != 0)
        return std::nullopt;
    facts.limits = operations.nameLimits(folder);
    // A medium that ignores case finds a name under another spelling: one
    // look-up tells, without writing anything.
    const QSet<QByteArray> present(facts.names.cbegin(), facts.names.cend());
    for (const QByteArray &name : std::as_const(facts.names)) {
        const std::optional<QByteArray> other = otherCase(name);
        if (!other || present.contains(*other))
            continue;
        FileIdentity found;
        facts.ignoresCase = operations.identify(folder, *other, found) == 0;
        break;
    }
    facts.byKey.reserve(facts.names.size());
    facts.keyHashes = NameHashes(facts.names.size());
    for (const QByteArray &name : std::as_const(facts.names)) {
        const QByteArray key = caseKey(name, facts.ignoresCase);
        facts.byKey.insert(key, name);
        facts.keyHashes.insert(NameHashes::hashOf(key));
    }
    return facts;
}

void keepWithin(BatchPlan &plan, const NameLimits &limits)
{
    // Changed in place only where a name is refused: the plan is shared.
    for (qsizetype i = 0; i < plan.size(); ++i) {
        const FileResult &file = std::as_const(plan)[i];
        if (const NameProblem problem = problemWithinLimits(file, limits);
            problem != NameProblem::None)
            plan[i] = refused(problem, file.newName);
    }
}

BatchPlan planBatch(const BatchRequest &request, const std::optional<FolderFacts> &facts)
{
    const qsizetype count = request.names.size();
    const bool ignoresCase = facts && facts->ignoresCase;
    QList<QByteArray> newKeys(ignoresCase ? count : 0);
    std::vector<size_t> hashes(facts ? size_t(count) : 0);
    const OwnNames own { request, facts ? &*facts : nullptr, newKeys.data(), hashes.data() };

    BatchPlan plan;
    plan.reserve(count);
    QList<qsizetype> held;
    for (OwnNames::Part &part : partsOf(own, count)) {
        plan.append(std::move(part.plan));
        held.append(part.held);
    }
    if (!facts)
        return plan;

    // Most new names are held by no file and wanted by no other: only the
    // others are followed through the batch, file by file. Both are found
    // by the names' hashes first; names wanted twice by a second look at
    // the hashes that came twice.
    const auto keyOf = [&](qsizetype i) -> const QByteArray & {
        return ignoresCase ? newKeys[i] : std::as_const(plan)[i].newName;
    };
    const auto wantsName = [&](qsizetype i) {
        return std::as_const(plan)[i].fate == FileFate::NotReached
                && request.action != BatchAction::Trash;
    };
    QSet<QByteArray> contested;
    for (const qsizetype i : std::as_const(held))
        contested.insert(keyOf(i));
    NameHashes wanted(count);
    std::vector<size_t> twice;
    for (qsizetype i = 0; i < count; ++i)
        if (wantsName(i) && !wanted.insert(hashes[i]))
            twice.push_back(hashes[i]);
    if (!twice.empty()) {
        NameHashes repeated(qsizetype(twice.size()));
        for (const size_t hash : twice)
            repeated.insert(hash);
        for (qsizetype i = 0; i < count; ++i)
            if (wantsName(i) && repeated.contains(hashes[i]))
                contested.insert(keyOf(i));
    }
    if (contested.isEmpty())
        return plan;

    // The contested names as the batch will find them, file by file.
    QHash<QByteArray, QByteArray> holders; // spelling the medium files under -> name
    for (const QByteArray &key : std::as_const(contested))
        if (const auto held = facts->byKey.constFind(key); held != facts->byKey.cend())
            holders.insert(key, *held);
    for (qsizetype i = 0; i < count; ++i) {
        if (std::as_const(plan)[i].fate != FileFate::NotReached)
            continue;
        const QByteArray oldKey = caseKey(request.names[i], ignoresCase);
        if (request.action == BatchAction::Trash) {
            holders.remove(oldKey);
            continue;
        }
        const QByteArray newKey = keyOf(i);
        if (contested.contains(newKey)) {
            const auto holder = holders.constFind(newKey);
            // A rename that changes only the case of its own name takes no
            // other file's name.
            const bool ownName = request.action == BatchAction::Rename && newKey == oldKey;
            if (holder != holders.cend() && !ownName) {
                FileResult &file = plan[i];
                file.fate = FileFate::NameTaken;
                file.takenBy = *holder;
                continue;
            }
        }
        if (request.action == BatchAction::Rename)
            holders.remove(oldKey);
        if (contested.contains(newKey))
            holders.insert(newKey, plan[i].newName);
    }
    return plan;
}
