#include "batch.h"
#include "batchprogress.h"
#include "folderfixture.h"
#include "hookedoperations.h"

#include <gtest/gtest.h>

#include <cerrno>

using namespace Qt::StringLiterals;

namespace {

using Snapshot = std::map<QByteArray, QByteArray>;

BatchRequest requestFor(const FolderFixture &folder, QList<QByteArray> names, QString search,
                        QString replacement, BatchAction action = BatchAction::Rename)
{
    return { QFile::decodeName(folder.path()) + u'/', std::move(names), std::move(search),
             std::move(replacement), action };
}

TEST(BatchResult, TellsWhatBecameOfEachFile)
{
    FolderFixture folder;
    const QList<QByteArray> names
            = { "a-done", "b_same", "c-taken", "d-bad\xff", "e-plain", "f-failing", "g-gone" };
    for (const QByteArray &name : names.first(6))
        folder.write(name, name);
    folder.write("c+taken", "other");
    HookedOperations operations;
    operations.hook = [](HookedOperations::Call call, const QByteArray &from, const QByteArray &) {
        return call == HookedOperations::RenameNoReplace && from == "f-failing" ? EIO : 0;
    };
    const BatchResult plain = runBatch(requestFor(folder, names, u"-"_s, u"+"_s), operations);
    ASSERT_EQ(plain.files.size(), names.size());
    const QList<FileFate> expected
            = { FileFate::Done, FileFate::Unchanged, FileFate::NameTaken, FileFate::NotText,
                FileFate::Done, FileFate::Failed,    FileFate::Failed };
    for (qsizetype i = 0; i < names.size(); ++i)
        EXPECT_EQ(plain.files[i].fate, expected[i]) << names[i].constData();
    EXPECT_EQ(plain.files[0].newName, "a+done");
    EXPECT_EQ(plain.files[5].error, EIO);
    EXPECT_TRUE(plain.files[5].newName.isEmpty()) << "it went nowhere else";
    EXPECT_EQ(plain.files[6].error, ENOENT);
    EXPECT_FALSE(plain.stopped);

    const BatchResult slash
            = runBatch(requestFor(folder, { "e+plain" }, u"+"_s, u"/"_s), operations);
    EXPECT_EQ(slash.files[0].fate, FileFate::NameRefused);
    EXPECT_TRUE(folder.exists("e+plain"));
}

TEST(BatchResult, AFolderThatCannotBeOpenedTouchesNothing)
{
    FolderFixture folder;
    BatchRequest request = requestFor(folder, { "a" }, u"a"_s, u"b"_s);
    request.folder += u"missing/"_s;
    HookedOperations operations;
    const BatchResult result = runBatch(request, operations);
    EXPECT_EQ(result.folderError, ENOENT);
    EXPECT_EQ(result.files[0].fate, FileFate::NotReached);
    EXPECT_EQ(operations.calls, QList { HookedOperations::OpenFolder });
}

// Asks the batch to stop once it has started the given file.
class StopAt : public BatchProgress
{
public:
    explicit StopAt(qsizetype position) : m_position(position) { }
    void fileStarted(qsizetype position) override { started.append(position); }
    void bytesCopied(qint64, qint64) override { }
    bool stopRequested() const override { return started.contains(m_position); }

    QList<qsizetype> started;

private:
    qsizetype m_position;
};

class Stop : public testing::TestWithParam<BatchAction>
{
};

TEST_P(Stop, FinishesTheFileInHandAndTouchesNoFurtherFile)
{
    FolderFixture folder;
    const QList<QByteArray> names = { "f1", "f2", "f3", "f4" };
    for (const QByteArray &name : names)
        folder.write(name, name);
    PosixFileOperations operations;
    StopAt progress(1);
    const BatchResult result = runBatch(requestFor(folder, names, u"f"_s, u"g"_s, GetParam()),
                                        operations, &progress);

    EXPECT_TRUE(result.stopped);
    EXPECT_EQ(progress.started, (QList<qsizetype> { 0, 1 }));
    EXPECT_EQ(result.files[0].fate, FileFate::Done);
    EXPECT_EQ(result.files[2].fate, FileFate::NotReached);
    EXPECT_EQ(result.files[3].fate, FileFate::NotReached);
    const Snapshot after = folder.snapshot();
    EXPECT_TRUE(after.count("g1"));
    EXPECT_FALSE(after.count("g3") || after.count("g4"));
    EXPECT_TRUE(after.count("f3") && after.count("f4"));
}

INSTANTIATE_TEST_SUITE_P(Batch, Stop, testing::Values(BatchAction::Rename, BatchAction::Copy),
                         [](const auto &info) {
                             return info.param == BatchAction::Rename ? "rename" : "copy";
                         });

} // namespace
