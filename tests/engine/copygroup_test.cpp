// A batch's copies are written in groups: the medium takes a group's data
// at once, each copy is named only once the medium holds it, and a fault or
// a stop in the middle of a group leaves every other copy whole under its
// name and nothing of the rest.

#include "batch.h"
#include "batchhistory.h"
#include "batchprogress.h"
#include "folderfixture.h"
#include "historyrecorder.h"
#include "hookedoperations.h"

#include <QDateTime>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

using Snapshot = std::map<QByteArray, QByteArray>;
using Call = HookedOperations::Call;

// Where the copies are written before they get their names.
enum class Way { Unnamed, HiddenName };

// More files than a group takes.
constexpr int files = 70;

QByteArray nameOf(char first, int i)
{
    return first + QByteArray::number(i).rightJustified(3, '0');
}

class CopyGroups : public testing::TestWithParam<Way>
{
protected:
    void SetUp() override
    {
        for (int i = 0; i < files; ++i) {
            names.append(nameOf('f', i));
            folder.write(names.last(), "content of " + names.last());
        }
        operations.hook = [this](Call call, const QByteArray &, const QByteArray &) {
            if (call == Call::CreateUnnamed && GetParam() == Way::HiddenName)
                return EOPNOTSUPP;
            return fault ? fault(call) : 0;
        };
    }

    BatchResult copyAll(BatchProgress *progress = nullptr, BatchRecord *record = nullptr)
    {
        const BatchRequest request { QFile::decodeName(folder.path()) + u'/', names, u"f"_s, u"g"_s,
                                     BatchAction::Copy };
        return runBatch(request, planBatch(request), operations, progress, record);
    }

    // The sources, and a whole copy of each file copied.
    Snapshot withCopiesOf(const std::function<bool(int)> &copied) const
    {
        Snapshot expected;
        for (int i = 0; i < files; ++i) {
            expected[nameOf('f', i)] = "content of " + nameOf('f', i);
            if (copied(i))
                expected[nameOf('g', i)] = "content of " + nameOf('f', i);
        }
        return expected;
    }

    FolderFixture state;
    FolderFixture folder;
    HookedOperations operations { state.path() + "/velnix/batches" };
    QList<QByteArray> names;
    std::function<int(Call)> fault;
};

TEST_P(CopyGroups, EachCopyIsOnTheMediumBeforeItsNameAndTheWaitIsShared)
{
    operations.calls.clear();
    const BatchResult result = copyAll();
    for (const FileResult &file : result.files)
        EXPECT_EQ(file.fate, FileFate::Done);
    EXPECT_EQ(folder.snapshot(), withCopiesOf([](int) { return true; })) << "hidden names included";

    int written = 0, flushed = 0, named = 0, writtenBeforeTheFirstFlush = 0;
    for (const Call call : std::as_const(operations.calls)) {
        if (call == Call::CopyContent) {
            ++written;
        } else if (call == Call::FlushFile) {
            writtenBeforeTheFirstFlush = flushed++ == 0 ? written : writtenBeforeTheFirstFlush;
        } else if (call == Call::LinkUnnamed || call == Call::RenameNoReplace
                   || call == Call::Link) {
            ++named;
            EXPECT_LE(named, flushed) << "a copy named before the medium held it";
        }
    }
    EXPECT_EQ(flushed, files);
    EXPECT_GE(named, files);
    EXPECT_GT(writtenBeforeTheFirstFlush, 1) << "the medium is waited for once per copy";
}

// A copy that fails as it is written or flushed is left, and the history
// holds exactly the copies made, in their order.
TEST_P(CopyGroups, AFaultInAGroupLeavesThatFileAlone)
{
    // The fifth copy fails as it is written, the fortieth flush (file 40,
    // as file 4 is never flushed) as it is waited for.
    int written = 0, flushed = 0;
    fault = [&](Call call) {
        if (call == Call::CopyContent && ++written == 5)
            return EIO;
        if (call == Call::FlushFile && ++flushed == 40)
            return EIO;
        return 0;
    };
    const auto failing = [](int i) { return i == 4 || i == 40; };
    const std::unique_ptr<HistoryRecorder> record = HistoryRecorder::forBatch();
    const BatchResult result = copyAll(nullptr, record.get());
    record->end();

    for (int i = 0; i < files; ++i) {
        EXPECT_EQ(result.files[i].fate, failing(i) ? FileFate::Failed : FileFate::Done) << i;
        EXPECT_EQ(result.files[i].error, failing(i) ? EIO : 0) << i;
    }
    EXPECT_EQ(folder.snapshot(), withCopiesOf([&](int i) { return !failing(i); }));

    const QList<HistoryEntry> history = BatchHistory::readFolder(
            operations, QFile::decodeName(folder.path()), QDateTime::currentMSecsSinceEpoch());
    ASSERT_EQ(history.size(), 1);
    QList<QByteArray> recorded;
    for (const HistoryStep &step : history.first().steps) {
        EXPECT_TRUE(step.confirmed) << step.to.constData();
        recorded.append(step.to);
    }
    QList<QByteArray> made;
    for (int i = 0; i < files; ++i)
        if (!failing(i))
            made.append(nameOf('g', i));
    EXPECT_EQ(recorded, made);
}

// Asks the batch to stop once it has started the given file.
class StopAt : public BatchProgress
{
public:
    explicit StopAt(qsizetype position) : m_position(position) { }
    void fileStarted(qsizetype position) override { m_started = position; }
    void bytesCopied(qint64, qint64) override { }
    bool stopRequested() const override { return m_started >= m_position; }

private:
    qsizetype m_position;
    qsizetype m_started = -1;
};

// The copies written before the stop get their names, whole; the one in
// hand is abandoned.
TEST_P(CopyGroups, AStopNamesTheCopiesInHandAndLeavesNothingOfTheRest)
{
    StopAt progress(10);
    const BatchResult result = copyAll(&progress);
    EXPECT_TRUE(result.stopped);
    for (int i = 0; i < files; ++i)
        EXPECT_EQ(result.files[i].fate, i < 10 ? FileFate::Done : FileFate::NotReached) << i;
    EXPECT_EQ(folder.snapshot(), withCopiesOf([](int i) { return i < 10; }));
}

INSTANTIATE_TEST_SUITE_P(Ways, CopyGroups, testing::Values(Way::Unnamed, Way::HiddenName),
                         [](const auto &info) {
                             return info.param == Way::Unnamed ? "unnamed" : "hidden_name";
                         });

} // namespace
