#include "folderfixture.h"
#include "posixfileoperations.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Snapshot = std::map<QByteArray, QByteArray>;

class Copy : public testing::Test
{
protected:
    void SetUp() override
    {
        handle = operations.openFolder(folder.path());
        ASSERT_GE(handle, 0);
    }
    void TearDown() override { operations.closeFolder(handle); }

    struct stat statOf(const QByteArray &name) const
    {
        struct stat st
        {
        };
        ::lstat(folder.pathOf(name).constData(), &st);
        return st;
    }

    FolderFixture folder;
    PosixFileOperations operations;
    int handle = -1;
};

TEST_F(Copy, TakesContentPermissionsAndModificationTime)
{
    QByteArray content;
    for (int i = 0; i < 300000; ++i)
        content.append(char(i * 7));
    folder.write("source", content);
    ::chmod(folder.pathOf("source").constData(), 0751);
    const struct timespec times[2] = { { 1000000000, 5 }, { 1234567890, 123456789 } };
    ASSERT_EQ(::utimensat(AT_FDCWD, folder.pathOf("source").constData(), times, 0), 0);

    ASSERT_EQ(operations.copyExclusive(handle, "source", "copy"), 0);

    EXPECT_EQ(folder.read("copy"), content);
    const struct stat source = statOf("source"), copy = statOf("copy");
    EXPECT_NE(copy.st_ino, source.st_ino);
    EXPECT_EQ(copy.st_mode, source.st_mode);
    EXPECT_EQ(copy.st_mtim.tv_sec, 1234567890);
    EXPECT_EQ(copy.st_mtim.tv_nsec, 123456789);
}

TEST_F(Copy, EmptyFile)
{
    folder.write("empty");
    ASSERT_EQ(operations.copyExclusive(handle, "empty", "copy"), 0);
    EXPECT_EQ(folder.snapshot(), (Snapshot { { "copy", "" }, { "empty", "" } }));
}

TEST_F(Copy, NeverReplacesOrTruncatesAFile)
{
    folder.write("source", "new");
    folder.write("target", "old content");
    EXPECT_EQ(operations.copyExclusive(handle, "source", "target"), EEXIST);
    ASSERT_EQ(::symlink("nowhere", folder.pathOf("dangling").constData()), 0);
    EXPECT_EQ(operations.copyExclusive(handle, "source", "dangling"), EEXIST)
            << "a dangling link is not followed to create its target";
    EXPECT_EQ(folder.snapshot(),
              (Snapshot { { "dangling", "-> nowhere" },
                          { "source", "new" },
                          { "target", "old content" } }));
}

TEST_F(Copy, OnlyRegularFilesAreSources)
{
    folder.makeFolder("folder");
    ASSERT_EQ(::mkfifo(folder.pathOf("fifo").constData(), 0644), 0);
    EXPECT_NE(operations.copyExclusive(handle, "folder", "copy1"), 0);
    EXPECT_NE(operations.copyExclusive(handle, "fifo", "copy2"), 0) << "and does not hang";
    EXPECT_FALSE(folder.exists("copy1"));
    EXPECT_FALSE(folder.exists("copy2"));
}

TEST_F(Copy, ALinkToAFileCopiesItsContent)
{
    folder.write("file", "content");
    ASSERT_EQ(::symlink("file", folder.pathOf("link").constData()), 0);
    ASSERT_EQ(operations.copyExclusive(handle, "link", "copy"), 0);
    EXPECT_TRUE(S_ISREG(statOf("copy").st_mode));
    EXPECT_EQ(folder.read("copy"), "content");
}

TEST_F(Copy, AFailureMidwayLeavesNoPartialFile)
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
    const int result = operations.copyExclusive(handle, "big", "copy");
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, savedSignal);

    EXPECT_EQ(result, EFBIG);
    EXPECT_EQ(folder.snapshot(), before);
}

} // namespace
