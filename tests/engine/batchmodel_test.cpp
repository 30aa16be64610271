// Whole batches on random small folders, checked against a model of what a
// batch must do. VELNIX_MODEL_ROUNDS runs it longer, VELNIX_MODEL_SEED with
// another seed.

#include "batchcommand.h"
#include "fakeinputs.h"
#include "folderfixture.h"
#include "posixfileoperations.h"
#include "replacestring.h"

#include <gtest/gtest.h>

#include <QFile>

#include <random>

using namespace Qt::StringLiterals;

namespace {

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

TEST(BatchModel, RandomFoldersMatchTheModel)
{
    const qint64 rounds = environmentNumber("VELNIX_MODEL_ROUNDS", 2000);
    const auto seed = std::mt19937::result_type(environmentNumber("VELNIX_MODEL_SEED", 1212));
    std::mt19937 random(seed);
    const QStringList alphabet = { u"a"_s, u"b"_s, u"A"_s, u"é"_s, u"."_s };
    const auto pick = [&](int low, int high) {
        return std::uniform_int_distribution<int>(low, high)(random);
    };
    const auto randomText = [&](int minLength, int maxLength) {
        QString text;
        for (int i = pick(minLength, maxLength); i > 0; --i)
            text += alphabet[pick(0, int(alphabet.size()) - 1)];
        return text;
    };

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

} // namespace
