// Whole batches on random small folders, checked against a model of what a
// batch must do. VELNIX_MODEL_ROUNDS runs it longer, VELNIX_MODEL_SEED with
// another seed.

#include "batch.h"
#include "batchcommand.h"
#include "batchplan.h"
#include "caseinsensitivefolder.h"
#include "fakeinputs.h"
#include "folderfixture.h"
#include "posixfileoperations.h"
#include "replacestring.h"

#include <gtest/gtest.h>

#include <QFile>

#include <random>

using namespace Qt::StringLiterals;

namespace {

QString caseFolded(const QByteArray &name, bool ignoringCase)
{
    const QString text = QString::fromUtf8(name);
    return ignoringCase ? text.toCaseFolded() : text;
}

using Snapshot = std::map<QByteArray, QByteArray>;

// What a batch does, one listed file after the other: a rename or copy to
// a free, valid, changed name that does not hide the file happens; anything
// else leaves the file.
Snapshot modelBatch(Snapshot files, int index, const QString &search, const QString &replacement)
{
    const Snapshot listed = files;
    for (const auto &[name, content] : listed) {
        const QByteArray newName
                = ReplaceString(QString::fromUtf8(name), search, replacement).toUtf8();
        if (newName == name || newName.isEmpty() || newName == "." || newName == ".."
            || (newName.startsWith('.') && !name.startsWith('.')) || files.count(newName)
            || !files.count(name))
            continue;
        files[newName] = files[name];
        if (index == 0)
            files.erase(name);
    }
    return files;
}

qint64 environmentNumber(const char *name, qint64 fallback)
{
    bool ok = false;
    const qint64 value = qEnvironmentVariable(name).toLongLong(&ok);
    return ok ? value : fallback;
}

// Random numbers and short texts from a few letters, from a seed that a
// failure names.
struct Randomness
{
    std::mt19937 random;
    QStringList alphabet;

    int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); }
    QString text(int minLength, int maxLength)
    {
        QString text;
        for (int i = pick(minLength, maxLength); i > 0; --i)
            text += alphabet[pick(0, int(alphabet.size()) - 1)];
        return text;
    }
};

TEST(BatchModel, RandomFoldersMatchTheModel)
{
    const qint64 rounds = environmentNumber("VELNIX_MODEL_ROUNDS", 2000);
    const auto seed = std::mt19937::result_type(environmentNumber("VELNIX_MODEL_SEED", 1212));
    Randomness randomness { std::mt19937(seed), { u"a"_s, u"b"_s, u"A"_s, u"é"_s, u"."_s } };
    const auto pick = [&](int low, int high) { return randomness.pick(low, high); };
    const auto randomText = [&](int low, int high) { return randomness.text(low, high); };

    qint64 files = 0;
    for (qint64 round = 0; round < rounds; ++round) {
        FolderFixture outside;
        outside.write("sentinel", "outside");
        FolderFixture folder(outside.path());
        Snapshot before;
        for (int i = pick(1, 8); i > 0; --i) {
            const QByteArray name = randomText(1, 4).toUtf8();
            if (name == "." || name == ".." || name.startsWith('.'))
                continue; // hidden or not a file name
            before[name] = "content " + QByteArray::number(before.size());
        }
        for (const auto &[name, content] : before)
            folder.write(name, content);
        files += qint64(before.size());

        const int index = pick(0, 1);
        const QString search = randomText(0, 2);
        const QString replacement = randomText(0, 2);
        PosixFileOperations operations;
        SnapshotListing listing(folder.path());
        runBatchCommand(index, listing, FixedFolder(QFile::decodeName(folder.path())),
                        FixedTexts(search, replacement, u"*.*"_s), operations);

        const Snapshot expected = search.isEmpty() && replacement.isEmpty()
                ? before
                : modelBatch(before, index, search, replacement);
        ASSERT_EQ(folder.snapshot(), expected)
                << "seed " << seed << " round " << round << (index == 0 ? " rename" : " copy")
                << " '" << search.toStdString() << "' -> '" << replacement.toStdString() << "'";
        ASSERT_EQ(snapshotOf(outside.path()).size(), 2u) << "seed " << seed << " round " << round;
        ASSERT_EQ(outside.read("sentinel"), "outside");
    }
    RecordProperty("rounds", int(rounds));
    RecordProperty("files", int(files));
}

// Each file's fate in the plan is what the batch made of it.
void expectForetold(const BatchPlan &plan, const BatchResult &result, const BatchRequest &request,
                    const std::string &what, bool ignoringCase)
{
    ASSERT_EQ(result.files.size(), plan.size()) << what;
    for (qsizetype i = 0; i < plan.size(); ++i) {
        const FileFate foretold
                = plan[i].fate == FileFate::NotReached ? FileFate::Done : plan[i].fate;
        ASSERT_EQ(int(result.files[i].fate), int(foretold))
                << what << ": " << request.names[i].constData() << " -> "
                << plan[i].newName.constData() << (ignoringCase ? " ignoring case" : "");
        if (foretold == FileFate::Done || foretold == FileFate::NameTaken) {
            ASSERT_EQ(result.files[i].newName, plan[i].newName) << what;
        }
        if (foretold == FileFate::NameTaken) {
            ASSERT_FALSE(plan[i].takenBy.isEmpty()) << what << ": says which file";
        }
        // The batch names the holder as the folder ends, where one holds
        // the name then.
        if (foretold == FileFate::NameTaken && !result.files[i].takenBy.isEmpty()) {
            ASSERT_EQ(caseFolded(result.files[i].takenBy, ignoringCase),
                      caseFolded(result.files[i].newName, ignoringCase))
                    << what;
        }
    }
}

// The plan made with what a read of the folder tells foretells what the
// batch then does to each file: on a folder of the kernel's own, and on a
// folder that ignores case (renames only: copies are proven on real media).
// Colliding names come from files left out of the list, a subfolder and a
// hidden file, and from chains and swaps within the batch.
TEST(BatchModel, TheFoldersPlanForetellsTheBatch)
{
    const qint64 rounds = environmentNumber("VELNIX_MODEL_ROUNDS", 1000);
    const auto seed = std::mt19937::result_type(environmentNumber("VELNIX_MODEL_SEED", 2727));
    Randomness randomness { std::mt19937(seed), { u"a"_s, u"b"_s, u"B"_s, u"é"_s, u"É"_s } };
    const auto pick = [&](int low, int high) { return randomness.pick(low, high); };
    const auto randomText = [&](int low, int high) { return randomness.text(low, high); };

    for (qint64 round = 0; round < rounds; ++round) {
        const bool ignoringCase = round % 2 == 1;
        QList<QByteArray> names;
        for (int i = pick(1, 7); i > 0; --i) {
            const QByteArray name = randomText(1, 3).toUtf8();
            const bool taken = std::any_of(names.begin(), names.end(), [&](const QByteArray &n) {
                return ignoringCase ? QString::fromUtf8(n).toCaseFolded()
                                == QString::fromUtf8(name).toCaseFolded()
                                    : n == name;
            });
            if (!taken)
                names.append(name);
        }
        BatchRequest request;
        request.names = names.mid(0, pick(1, int(names.size()))); // the rest unlisted
        std::shuffle(request.names.begin(), request.names.end(), randomness.random);
        request.searchText = randomText(1, 2);
        request.replacementText = randomText(0, 2);
        request.action = ignoringCase || pick(0, 1) == 0 ? BatchAction::Rename : BatchAction::Copy;
        const std::string what = "seed " + std::to_string(seed) + " round " + std::to_string(round)
                + " '" + request.searchText.toStdString() + "' -> '"
                + request.replacementText.toStdString() + "'";

        BatchPlan plan;
        BatchResult result;
        if (ignoringCase) {
            CaseInsensitiveFolder card;
            for (const QByteArray &name : std::as_const(names))
                card.add(name, name);
            FileIdentity held;
            if (card.identify(0, "ab", held) == ENOENT)
                card.add("ab", "unlisted");
            const int handle = card.openFolder("/card");
            plan = planBatch(request, readFolderFacts(card, handle));
            request.folder = u"/card"_s;
            result = runBatch(request, card);
        } else {
            FolderFixture folder;
            for (const QByteArray &name : std::as_const(names))
                folder.write(name, name);
            if (!names.contains("ab")) {
                folder.makeFolder("ab");
                if (pick(0, 3) == 0)
                    request.names.append("ab"); // listed, yet not a file
            }
            folder.write(".b", "hidden");
            request.folder = QFile::decodeName(folder.path());
            PosixFileOperations operations;
            const int handle = operations.openFolder(folder.path());
            ASSERT_GE(handle, 0);
            plan = planBatch(request, readFolderFacts(operations, handle));
            operations.closeFolder(handle);
            result = runBatch(request, operations);
        }

        expectForetold(plan, result, request, what, ignoringCase);
    }
}

// A folder of thousands of files is planned in runs, on two threads: names
// wanted twice, held, or freed come from runs far apart in the list.
TEST(BatchModel, ALargeFoldersPlanForetellsTheBatch)
{
    const auto seed = std::mt19937::result_type(environmentNumber("VELNIX_MODEL_SEED", 4242));
    Randomness randomness { std::mt19937(seed), { u"a"_s, u"b"_s, u"ab"_s, u"é"_s } };
    // "a_7" -> "ba_7" frees "a_7" for a file behind it, and may take "ba_7"
    // from one; "a" taken out makes "ab_7" and "aab_7" want "b_7".
    for (const auto &[action, replacement] : { std::pair { BatchAction::Rename, u"ba"_s },
                                               { BatchAction::Copy, u"ba"_s },
                                               { BatchAction::Rename, u""_s },
                                               { BatchAction::Copy, u""_s } }) {
        FolderFixture folder;
        QSet<QByteArray> names;
        while (names.size() < 5000)
            names.insert((randomness.text(1, 3) + u'_' + QString::number(randomness.pick(0, 99)))
                                 .toUtf8());
        for (const QByteArray &name : std::as_const(names))
            folder.write(name, name);
        BatchRequest request;
        request.names = QList<QByteArray>(names.cbegin(), names.cend()).mid(0, 4500);
        std::shuffle(request.names.begin(), request.names.end(), randomness.random);
        request.searchText = u"a"_s;
        request.replacementText = replacement;
        request.action = action;
        request.folder = QFile::decodeName(folder.path());
        const std::string what = "seed " + std::to_string(seed)
                + (action == BatchAction::Rename ? " rename" : " copy") + " 'a' -> '"
                + replacement.toStdString() + "'";

        PosixFileOperations operations;
        const int handle = operations.openFolder(folder.path());
        ASSERT_GE(handle, 0);
        const BatchPlan plan = planBatch(request, readFolderFacts(operations, handle));
        operations.closeFolder(handle);
        const auto taken = std::count_if(plan.cbegin(), plan.cend(), [](const FileResult &file) {
            return file.fate == FileFate::NameTaken;
        });
        ASSERT_GT(taken, 100) << what << ": names held and wanted twice";
        expectForetold(plan, runBatch(request, operations), request, what, false);
    }
}

} // namespace
