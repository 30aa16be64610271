#include "batchprogress.h"
#include "folderfixture.h"
#include "hookedoperations.h"
#include "safecopy.h"
#include "saferename.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Snapshot = std::map<QByteArray, QByteArray>;

// Where the copy is written before it gets its name.
enum class Way { Unnamed, HiddenName };

class Copy : public testing::TestWithParam<Way>
{
protected:
    void SetUp() override
    {
        operations.hook
                = [this](HookedOperations::Call call, const QByteArray &, const QByteArray &) {
                      if (call == HookedOperations::CreateUnnamed && GetParam() == Way::HiddenName)
                          return EOPNOTSUPP;
                      return fault ? fault(call) : 0;
                  };
        handle = operations.openFolder(folder.path());
        ASSERT_GE(handle, 0);
    }
    void TearDown() override { operations.closeFolder(handle); }

    int copy(const QByteArray &from, const QByteArray &to, BatchProgress *progress = nullptr)
    {
        SafeRenamer renamer(operations, handle);
        return copyWithoutReplacing(renamer, from, to, progress);
    }

    struct stat statOf(const QByteArray &name) const
    {
        struct stat st
        {
        };
        ::lstat(folder.pathOf(name).constData(), &st);
        return st;
    }

    FolderFixture folder;
    HookedOperations operations;
    std::function<int(HookedOperations::Call)> fault;
    int handle = -1;
};

TEST_P(Copy, TakesContentPermissionsAndModificationTime)
{
    folder.write("source", QByteArray(300000, 's'));
    ::chmod(folder.pathOf("source").constData(), 0751);
    const struct timespec times[2] = { { 1000000000, 0 }, { 1200000000, 123456789 } };
    ::utimensat(AT_FDCWD, folder.pathOf("source").constData(), times, 0);

    ASSERT_EQ(copy("source", "copy"), 0);
    EXPECT_EQ(folder.read("copy"), folder.read("source"));
    EXPECT_EQ(statOf("copy").st_mode & 07777, 0751u);
    EXPECT_EQ(statOf("copy").st_mtim.tv_sec, 1200000000);
    EXPECT_EQ(statOf("copy").st_mtim.tv_nsec, 123456789);
    EXPECT_EQ(folder.names(), (QList<QByteArray> { "copy", "source" })) << "nothing else is left";
}

TEST_P(Copy, EmptyFile)
{
    folder.write("empty");
    ASSERT_EQ(copy("empty", "copy"), 0);
    EXPECT_EQ(folder.snapshot(), (Snapshot { { "copy", "" }, { "empty", "" } }));
}

TEST_P(Copy, NeverReplacesOrTruncatesAFile)
{
    folder.write("source", "new");
    folder.write("target", "old content");
    EXPECT_EQ(copy("source", "target"), EEXIST);
    ASSERT_EQ(::symlink("nowhere", folder.pathOf("dangling").constData()), 0);
    EXPECT_EQ(copy("source", "dangling"), EEXIST)
            << "a dangling link is not followed to create its target";
    EXPECT_EQ(folder.snapshot(),
              (Snapshot { { "dangling", "-> nowhere" },
                          { "source", "new" },
                          { "target", "old content" } }));
}

TEST_P(Copy, OnlyRegularFilesAreSources)
{
    folder.makeFolder("folder");
    ASSERT_EQ(::mkfifo(folder.pathOf("fifo").constData(), 0644), 0);
    EXPECT_NE(copy("folder", "copy1"), 0);
    EXPECT_NE(copy("fifo", "copy2"), 0) << "and does not hang";
    EXPECT_EQ(folder.names(), (QList<QByteArray> { "fifo", "folder" }));
}

TEST_P(Copy, ALinkToAFileCopiesItsContent)
{
    folder.write("file", "content");
    ASSERT_EQ(::symlink("file", folder.pathOf("link").constData()), 0);
    ASSERT_EQ(copy("link", "copy"), 0);
    EXPECT_TRUE(S_ISREG(statOf("copy").st_mode));
    EXPECT_EQ(folder.read("copy"), "content");
}

TEST_P(Copy, AFailureMidwayLeavesNothingBehind)
{
    folder.write("big", QByteArray(1 << 20, 'x'));
    folder.write("other", "other");
    const Snapshot before = folder.snapshot();

    // A file size limit makes the write fail halfway, as a full disk would.
    struct rlimit saved;
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto savedSignal = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limited = saved;
    limited.rlim_cur = 64 * 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    const int result = copy("big", "copy");
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, savedSignal);

    EXPECT_EQ(result, EFBIG);
    EXPECT_EQ(folder.snapshot(), before);
}

TEST_P(Copy, AnErrorReportedAtCloseLeavesNothingBehind)
{
    folder.write("source", "content");
    fault = [](HookedOperations::Call call) {
        return call == HookedOperations::CloseFile ? ENOSPC : 0;
    };
    EXPECT_EQ(copy("source", "copy"), ENOSPC);
    EXPECT_EQ(folder.snapshot(), (Snapshot { { "source", "content" } }));
}

TEST_P(Copy, AMediumThatKeepsNoPermissionsStillGetsTheCopy)
{
    folder.write("source", "content");
    fault = [](HookedOperations::Call call) {
        return call == HookedOperations::CopyAttributes ? ENOSYS : 0;
    };
    EXPECT_EQ(copy("source", "copy"), 0);
    EXPECT_EQ(folder.snapshot(), (Snapshot { { "copy", "content" }, { "source", "content" } }));
}

// Asks to stop once the copy has begun.
class StopDuringCopy : public BatchProgress
{
public:
    void fileStarted(qsizetype) override { }
    void bytesCopied(qint64 done, qint64 size) override { reports.append({ done, size }); }
    bool stopRequested() const override { return !reports.isEmpty(); }

    QList<std::pair<qint64, qint64>> reports;
};

TEST_P(Copy, AStopAbandonsTheCopyWithoutATrace)
{
    folder.write("big", QByteArray(20 << 20, 'x'));
    StopDuringCopy progress;
    EXPECT_EQ(copy("big", "copy", &progress), ECANCELED);
    ASSERT_FALSE(progress.reports.isEmpty());
    EXPECT_EQ(progress.reports.first().second, 20 << 20) << "sizes are reported";
    EXPECT_EQ(folder.names(), QList<QByteArray> { "big" });
}

INSTANTIATE_TEST_SUITE_P(Ways, Copy, testing::Values(Way::Unnamed, Way::HiddenName),
                         [](const auto &info) {
                             return info.param == Way::Unnamed ? "unnamed" : "hidden_name";
                         });

} // namespace
