#include "batchplan.h"

#include "fileoperations.h"
#include "newname.h"
#include "replacestring.h"

#include <algorithm>
#include <dirent.h>
#include <vector>

namespace {

FileResult refused(NameProblem problem, const QByteArray &newName = {})
{
    return { FileFate::NameRefused, newName, 0, {}, problem };
}

FileResult newNameFor(const QByteArray &name, const BatchRequest &request)
{
    if (request.action == BatchAction::Trash)
        return { FileFate::NotReached, {} };
    const std::optional<QString> decoded = decodeNameExactly(name);
    if (!decoded)
        return { FileFate::NotText, {} };
    const QString replaced = ReplaceString(*decoded, request.searchText, request.replacementText);
    if (replaced == *decoded)
        return { FileFate::Unchanged, {} };
    const std::optional<QByteArray> encoded = encodeNameExactly(replaced);
    if (!encoded)
        return refused(NameProblem::NotWritable);
    if (const NameProblem problem = nameProblem(*encoded); problem != NameProblem::None)
        return refused(problem, *encoded);
    if (wouldHide(name, *encoded))
        return refused(NameProblem::WouldHide, *encoded);
    return { FileFate::NotReached, *encoded };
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
    for (const QByteArray &name : std::as_const(facts.names))
        facts.byKey.insert(caseKey(name, facts.ignoresCase), name);
    return facts;
}

void keepWithin(BatchPlan &plan, const NameLimits &limits)
{
    for (qsizetype i = 0; i < plan.size(); ++i) {
        const FileResult &file = std::as_const(plan)[i];
        if (file.fate != FileFate::NotReached || file.newName.isEmpty())
            continue;
        if (const NameProblem problem = limits.problemWith(file.newName);
            problem != NameProblem::None)
            plan[i] = refused(problem, file.newName);
    }
}

BatchPlan planBatch(const BatchRequest &request, const std::optional<FolderFacts> &facts)
{
    BatchPlan plan;
    plan.reserve(request.names.size());
    for (qsizetype i = 0; i < request.names.size(); ++i) {
        const QByteArray &name = request.names[i];
        plan.append(request.newNames ? givenNewName(name, request.newNames->value(i))
                                     : newNameFor(name, request));
    }
    if (!facts)
        return plan;
    keepWithin(plan, facts->limits);

    // Most new names are held by no file and wanted by no other: only the
    // others are followed through the batch, file by file. Names wanted
    // twice are found by their hashes, sorted.
    const bool ignoresCase = facts->ignoresCase;
    const qsizetype count = request.names.size();
    QList<QByteArray> newKeys(count);
    std::vector<std::pair<size_t, qsizetype>> hashes;
    hashes.reserve(size_t(count));
    QSet<QByteArray> contested;
    for (qsizetype i = 0; i < count; ++i) {
        const FileResult &file = std::as_const(plan)[i];
        if (file.fate != FileFate::NotReached)
            continue;
        if (facts->notFiles.contains(request.names[i])) {
            plan[i] = { FileFate::NotAFile, {} };
            continue;
        }
        if (request.action == BatchAction::Trash)
            continue;
        newKeys[i] = caseKey(file.newName, ignoresCase);
        if (facts->byKey.contains(newKeys[i]))
            contested.insert(newKeys[i]);
        hashes.emplace_back(qHash(newKeys[i]), i);
    }
    std::sort(hashes.begin(), hashes.end());
    for (size_t at = 1; at < hashes.size(); ++at) {
        if (hashes[at].first != hashes[at - 1].first)
            continue;
        contested.insert(newKeys[hashes[at - 1].second]);
        contested.insert(newKeys[hashes[at].second]);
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
        const QByteArray &newKey = newKeys[i];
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
