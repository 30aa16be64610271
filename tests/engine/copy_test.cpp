/*
 * Copies files with copyWithoutReplacing in real folders and checks content, permissions, times
 * and what else is left in the folder. The Copy fixture runs its cases twice, once with unnamed
 * files refused so that the copy has to be written under a hidden name, and its hook lets a test
 * fail chosen calls. The HolesInCopies fixture works without a hook, in the temporary folder and
 * on tmpfs, and compares the blocks allocated to source and copy. Both open the folder in SetUp,
 * hand that handle to a SafeRenamer for the copy, and close it in TearDown.
 */
#include "batchprogress.h"
#include "folderfixture.h"
#include "hookedoperations.h"
#include "posixfileoperations.h"
#include "safecopy.h"
#include "saferename.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace {

using Snapshot = std::map<QByteArray, QByteArray>;

// Where the copy is written before it gets its name.
enum class Way { Unnamed, HiddenName };

// The parameter is read by the hook at each call, so a test body is the same for both ways and
// need not know which one is running.
class Copy : public testing::TestWithParam<Way>
{
protected:
    void SetUp() override
    {
        // A non-zero value returned here becomes the error of the call, and 0 lets the real call
        // go ahead. The refusal of unnamed files comes first, so under HiddenName a test's fault
        // is not asked about CreateUnnamed.
        operations.hook
                = [this](HookedOperations::Call call, const QByteArray &, const QByteArray &) {
                      if (call == HookedOperations::CreateUnnamed && GetParam() == Way::HiddenName)
                          return EOPNOTSUPP;
                      return fault ? fault(call) : 0;
                  };
        // No test has set a fault yet, so opening the folder cannot fail through one.
        handle = operations.openFolder(folder.path());
        ASSERT_GE(handle, 0);
    }
    void TearDown() override { operations.closeFolder(handle); }

    // Gives 0, an errno value or notARegularFile. The renamer is made anew for each copy, so
    // nothing one of them holds carries over to the next copy in the same test.
    int copy(const QByteArray &from, const QByteArray &to, BatchProgress *progress = nullptr)
    {
        SafeRenamer renamer(operations, handle);
        return copyWithoutReplacing(renamer, from, to, progress);
    }

    // Looks at the name itself and not through a link, so a link made in place of a copy would
    // show. The struct starts zeroed: a missing name gives mode 0 and time 0, which match none of
    // the expected values.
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
    // Empty means that no fault is wanted. A test sets it before it copies; it gets the kind of
    // call and answers with an errno value or 0.
    std::function<int(HookedOperations::Call)> fault;
    int handle = -1;
};

// Permissions the umask would take away (0666), and a source that may not
// be written (0400), come out the same.
TEST_P(Copy, TakesContentPermissionsAndModificationTime)
{
    // With 022 a file created with 0666 ends up as 0644, so the copy has 0666 only if its
    // permissions are set after creation. The umask belongs to the whole process and is put back
    // at the end.
    const mode_t umaskBefore = ::umask(022);
    for (const mode_t permissions : { 0751, 0666, 0400 }) {
        folder.write("source", QByteArray(300000, 's'));
        ::chmod(folder.pathOf("source").constData(), permissions);
        // The first entry is the access time, the second the modification time. They are set after
        // the content is written, as writing would move the modification time again; the odd
        // nanoseconds show a copy that keeps whole seconds only.
        const struct timespec times[2] = { { 1000000000, 0 }, { 1200000000, 123456789 } };
        ::utimensat(AT_FDCWD, folder.pathOf("source").constData(), times, 0);

        ASSERT_EQ(copy("source", "copy"), 0);
        EXPECT_EQ(folder.read("copy"), folder.read("source"));
        // The mask drops the file type and keeps the set-id and sticky bits, so a copy that gained
        // one of those would fail too.
        EXPECT_EQ(statOf("copy").st_mode & 07777, permissions);
        EXPECT_EQ(statOf("copy").st_mtim.tv_sec, 1200000000);
        EXPECT_EQ(statOf("copy").st_mtim.tv_nsec, 123456789);
        EXPECT_EQ(folder.names(), (QList<QByteArray> { "copy", "source" }))
                << "nothing else is left";
        ::unlink(folder.pathOf("copy").constData());
        ::unlink(folder.pathOf("source").constData());
    }
    ::umask(umaskBefore);
}

TEST_P(Copy, EmptyFile)
{
    // There is no data to read here, yet the copy must still be created and named.
    folder.write("empty");
    ASSERT_EQ(copy("empty", "copy"), 0);
    EXPECT_EQ(folder.snapshot(), (Snapshot { { "copy", "" }, { "empty", "" } }));
}

TEST_P(Copy, NeverReplacesOrTruncatesAFile)
{
    folder.write("source", "new");
    folder.write("target", "old content");
    // Both targets are tried before the snapshot is compared, so it also shows that the first
    // refusal left the old content alone.
    EXPECT_EQ(copy("source", "target"), EEXIST);
    ASSERT_EQ(::symlink("nowhere", folder.pathOf("dangling").constData()), 0);
    EXPECT_EQ(copy("source", "dangling"), EEXIST)
            << "a dangling link is not followed to create its target";
    // A link appears in the snapshot as its target text. Had the link been followed, a file
    // "nowhere" would be listed as well.
    EXPECT_EQ(folder.snapshot(),
              (Snapshot { { "dangling", "-> nowhere" },
                          { "source", "new" },
                          { "target", "old content" } }));
}

TEST_P(Copy, OnlyRegularFilesAreSources)
{
    folder.makeFolder("folder");
    // Opening a FIFO for reading normally waits until someone opens it for writing, and nobody
    // does here.
    ASSERT_EQ(::mkfifo(folder.pathOf("fifo").constData(), 0644), 0);
    EXPECT_EQ(copy("folder", "copy1"), notARegularFile);
    EXPECT_EQ(copy("fifo", "copy2"), notARegularFile) << "and does not hang";
    EXPECT_EQ(folder.names(), (QList<QByteArray> { "fifo", "folder" }));
}

TEST_P(Copy, ALinkIsNotCopiedNorFollowed)
{
    folder.write("file", "content");
    ASSERT_EQ(::symlink("file", folder.pathOf("link").constData()), 0);
    // The link leads to a regular file, so following it would have succeeded and given a copy with
    // "content".
    EXPECT_EQ(copy("link", "copy"), notARegularFile);
    EXPECT_EQ(folder.names(), (QList<QByteArray> { "file", "link" }));
}

TEST_P(Copy, AFailureMidwayLeavesNothingBehind)
{
    folder.write("big", QByteArray(1 << 20, 'x'));
    folder.write("other", "other");
    const Snapshot before = folder.snapshot();

    // A file size limit makes the write fail halfway, as a full disk would.
    struct rlimit saved;
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default this signal ends the process that writes past the limit. Ignored, it lets the
    // write return EFBIG instead.
    const auto savedSignal = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limited = saved;
    // Lowers only the soft limit; with the hard limit untouched, an unprivileged process may raise
    // it again. The source has 1048576 bytes and the limit is 65536, so the copy gets some data
    // out before it fails.
    limited.rlim_cur = 64 * 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    // The result is kept and checked after the limit is lifted, because the limit holds for the
    // whole process, including any file the test program itself writes to.
    const int result = copy("big", "copy");
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, savedSignal);

    EXPECT_EQ(result, EFBIG);
    EXPECT_EQ(folder.snapshot(), before);
}

// A medium that writes late reports its errors at the flush or at close.
TEST_P(Copy, AnErrorReportedAtTheFlushOrAtCloseLeavesNothingBehind)
{
    folder.write("source", "content");
    // The two errors differ, so the value that comes back tells which call it was taken from. In
    // the second round the flush succeeds and the close alone fails.
    for (const auto &[failing, error] : { std::pair(HookedOperations::FlushFile, EIO),
                                          std::pair(HookedOperations::CloseFile, ENOSPC) }) {
        // Captured by value, as fault outlives the round of the loop that sets it.
        fault = [failing, error](HookedOperations::Call call) {
            return call == failing ? error : 0;
        };
        EXPECT_EQ(copy("source", "copy"), error);
        EXPECT_EQ(folder.snapshot(), (Snapshot { { "source", "content" } }));
    }
}

TEST_P(Copy, AMediumThatKeepsNoTimesStillGetsTheCopy)
{
    folder.write("source", "content");
    // Losing the times is tolerated, unlike a failed flush or close: the result is 0 and the
    // content is complete.
    fault = [](HookedOperations::Call call) {
        return call == HookedOperations::CopyTimes ? ENOSYS : 0;
    };
    EXPECT_EQ(copy("source", "copy"), 0);
    EXPECT_EQ(folder.snapshot(), (Snapshot { { "copy", "content" }, { "source", "content" } }));
}

// A power cut after the copy's name reached the medium must not find that
// name on a file whose data had not: the data is flushed first.
TEST_P(Copy, IsOnTheMediumBeforeItGetsItsName)
{
    folder.write("source", "content");
    QList<HookedOperations::Call> order;
    // Forgets the calls recorded since SetUp, so that the order below is that of this copy.
    operations.calls.clear();
    EXPECT_EQ(copy("source", "copy"), 0);
    for (const HookedOperations::Call call : std::as_const(operations.calls))
        if (call == HookedOperations::FlushFile || call == HookedOperations::LinkUnnamed
            || call == HookedOperations::RenameNoReplace
            || call == HookedOperations::RenameReplacing || call == HookedOperations::Link)
            order.append(call);
    // At least the flush and one naming call must be there. Without this check a copy whose naming
    // went unrecorded would pass on its flush alone, and first() needs a list that is not empty.
    ASSERT_GE(order.size(), 2);
    EXPECT_EQ(order.first(), HookedOperations::FlushFile);
}

// Asks to stop once the copy has begun.
class StopDuringCopy : public BatchProgress
{
public:
    void fileStarted(qsizetype) override { }
    void bytesCopied(qint64 done, qint64 size) override { reports.append({ done, size }); }
    // Turns true with the first report, so a copy that reports nothing is not stopped at all.
    bool stopRequested() const override { return !reports.isEmpty(); }

    QList<std::pair<qint64, qint64>> reports;
};

TEST_P(Copy, AStopAbandonsTheCopyWithoutATrace)
{
    // Large enough to take more than one step, so that a stop asked for after the first report
    // comes before the end.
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

// 64-bit from the start, so that products such as 4 * GiB, 4294967296, do not overflow an int.
constexpr qint64 KiB = 1024, MiB = 1024 * KiB, GiB = 1024 * MiB;

// Where copies of files with holes are tried: the tests' temporary folder,
// and tmpfs, which desktops have in /dev/shm.
enum class Place { TemporaryFolder, SharedMemory };

// Covers the bytes from offset up to, but not including, offset + length.
struct Piece
{
    qint64 offset;
    qint64 length;
};

// The size is set apart from the data, so a file can end in a hole. Pieces must end within the
// size, as make() cuts the file to it last.
struct FileWithHoles
{
    QByteArray name;
    qint64 size;
    QList<Piece> data; // holes everywhere else
};

// Bytes that differ from those at other offsets, so that a piece written to
// the wrong place shows; never zero, so that no piece reads as a hole.
QByteArray bytesAt(qint64 offset, qint64 length)
{
    QByteArray bytes(length, Qt::Uninitialized);
    // Values run from 1 to 251 and start over: offset 0 gives 1, offset 250 gives 251, offset 251
    // gives 1 again. As 251 divides no power of two, a piece misplaced by a block shows; a shift
    // of 4096 moves the pattern by 80.
    for (qint64 i = 0; i < length; ++i)
        bytes[i] = char(1 + (offset + i) % 251);
    return bytes;
}

// The first offset where two files differ, or -1 where they are the same.
qint64 firstDifference(const QByteArray &a, const QByteArray &b)
{
    const int first = ::open(a.constData(), O_RDONLY | O_CLOEXEC);
    const int second = ::open(b.constData(), O_RDONLY | O_CLOEXEC);
    QByteArray one(MiB, Qt::Uninitialized), other(MiB, Qt::Uninitialized);
    qint64 offset = 0;
    // A file that cannot be opened counts as a difference at 0, so a missing copy does not pass as
    // equal.
    qint64 result = first >= 0 && second >= 0 ? -1 : 0;
    while (result < 0) {
        const ssize_t got = ::read(first, one.data(), one.size());
        const ssize_t gotOther = ::read(second, other.data(), other.size());
        // Covers a failed read and files of unequal length; the result is then the start of this
        // chunk and not the exact place.
        if (got < 0 || got != gotOther) {
            result = offset;
        } else if (got == 0) {
            break;
        } else if (std::memcmp(one.constData(), other.constData(), got) != 0) {
            // memcmp has found a difference within the bytes read, so the search needs no bound. A
            // difference at byte 5 of the second full chunk gives 1048576 + 5 = 1048581.
            qint64 at = 0;
            while (one[at] == other[at])
                ++at;
            result = offset + at;
        }
        offset += got;
    }
    ::close(first);
    ::close(second);
    return result;
}

// Remembers how far the copy said it got.
class LastReport : public BatchProgress
{
public:
    void fileStarted(qsizetype) override { }
    void bytesCopied(qint64 done, qint64 size) override { last = { done, size }; }
    bool stopRequested() const override { return false; }

    // No copy reports this pair, so one that reports nothing fails the comparison with the file's
    // size.
    std::pair<qint64, qint64> last { -1, -1 };
};

// Skips where holes cannot be seen: /dev/shm that is not tmpfs, or a file system that allocates
// room for an empty stretch.
class HolesInCopies : public testing::TestWithParam<Place>
{
protected:
    void SetUp() override
    {
        if (GetParam() == Place::SharedMemory) {
            struct statfs st;
            if (::statfs("/dev/shm", &st) != 0 || st.f_type != TMPFS_MAGIC)
                GTEST_SKIP() << "/dev/shm is not tmpfs here";
            folder = std::make_unique<FolderFixture>("/dev/shm");
        } else {
            folder = std::make_unique<FolderFixture>();
        }
        // Tries the file system with a file that is one hole of 64 MiB. The check around make() is
        // needed because a fatal failure in a helper returns from that helper alone.
        ASSERT_NO_FATAL_FAILURE(make({ "probe", 64 * MiB, {} }));
        // st_blocks counts units of 512 bytes, whatever the block size of the file system.
        const qint64 allocated = qint64(statOf("probe").st_blocks) * 512;
        ::unlink(folder->pathOf("probe").constData());
        if (allocated >= MiB)
            GTEST_SKIP() << "this file system makes no holes: a file of 64 MiB truncated takes "
                         << allocated << " bytes";
        handle = operations.openFolder(folder->path());
        ASSERT_GE(handle, 0);
    }
    void TearDown() override
    {
        // TearDown also runs after a skip or a failure in SetUp, when the folder may not have been
        // opened.
        if (handle >= 0)
            operations.closeFolder(handle);
    }

    void make(const FileWithHoles &file) const
    {
        const int out = ::open(folder->pathOf(file.name).constData(),
                               O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        ASSERT_GE(out, 0) << file.name.constData();
        for (const Piece &piece : file.data) {
            const QByteArray bytes = bytesAt(piece.offset, piece.length);
            // Writing beyond the end leaves the gap before the piece unwritten, which makes the
            // hole.
            ASSERT_EQ(::pwrite(out, bytes.constData(), bytes.size(), piece.offset), bytes.size());
        }
        // Comes after the pieces to give the file its full size, and with it a trailing hole where
        // the last piece ends earlier.
        ASSERT_EQ(::ftruncate(out, file.size), 0);
        ASSERT_EQ(::close(out), 0);
    }

    struct stat statOf(const QByteArray &name) const
    {
        struct stat st
        {
        };
        ::stat(folder->pathOf(name).constData(), &st);
        return st;
    }

    // Made in SetUp, as its place depends on the parameter and a skipped test may need none.
    std::unique_ptr<FolderFixture> folder;
    PosixFileOperations operations;
    int handle = -1;
};

TEST_P(HolesInCopies, OnlyTheDataIsWritten)
{
    const FileWithHoles files[] = {
        { "all-hole", GiB, {} },
        { "data-hole-data", 64 * MiB + 64 * KiB, { { 0, 64 * KiB }, { 64 * MiB, 64 * KiB } } },
        { "trailing-hole", 64 * MiB, { { 0, 64 * KiB } } },
        { "leading-hole", 64 * MiB + 4 * KiB, { { 64 * MiB, 4 * KiB } } },
        // Data longer than one step of the copy, at offsets no block starts at.
        { "unaligned", 40 * MiB + 3, { { 3 * MiB + 5, 9 * MiB + 123 }, { 30 * MiB + 1, 7 } } },
    };
    for (const FileWithHoles &file : files)
        ASSERT_NO_FATAL_FAILURE(make(file));

    // Room for what a medium allocates around the data it is given.
    constexpr qint64 slackBlocks = MiB / 512;
    for (const FileWithHoles &file : files) {
        SCOPED_TRACE(file.name.constData());
        const QByteArray copy = file.name + "-copy";
        LastReport progress;
        SafeRenamer renamer(operations, handle);
        ASSERT_EQ(copyWithoutReplacing(renamer, file.name, copy, &progress), 0);
        // In "trailing-hole" the data ends at 64 KiB, yet the last report must say 64 MiB of 64
        // MiB.
        EXPECT_EQ(progress.last, std::make_pair(file.size, file.size)) << "holes count as copied";
        EXPECT_EQ(statOf(copy).st_size, file.size);
        EXPECT_EQ(firstDifference(folder->pathOf(file.name), folder->pathOf(copy)), -1);
        // The slack is 2048 blocks. "all-hole" written out as zeros would take 2097152 blocks, so
        // filling in a hole is far beyond it, while the comparison of content above would not
        // notice.
        EXPECT_LE(statOf(copy).st_blocks, statOf(file.name).st_blocks + slackBlocks)
                << "the copy takes more room than its source";
        ::unlink(folder->pathOf(copy).constData());
    }
}

TEST_P(HolesInCopies, AStopIsHeardBetweenHoles)
{
    // Holds 128 KiB of data around a hole of almost 4 GiB, so the stop has to be noticed though
    // there is little to write.
    const FileWithHoles file { "holes",
                               4 * GiB + 64 * KiB,
                               { { 0, 64 * KiB }, { 4 * GiB, 64 * KiB } } };
    ASSERT_NO_FATAL_FAILURE(make(file));
    StopDuringCopy progress;
    SafeRenamer renamer(operations, handle);
    EXPECT_EQ(copyWithoutReplacing(renamer, file.name, "copy", &progress), ECANCELED);
    EXPECT_FALSE(progress.reports.isEmpty());
    EXPECT_EQ(namesIn(folder->path()), QList<QByteArray> { "holes" });
}

INSTANTIATE_TEST_SUITE_P(Places, HolesInCopies,
                         testing::Values(Place::TemporaryFolder, Place::SharedMemory),
                         [](const auto &info) {
                             return info.param == Place::TemporaryFolder ? "temporary_folder"
                                                                         : "tmpfs";
                         });

} // namespace
