// Batches on real file systems, mounted by the test. They need root; where
// mounting is not possible they skip and say why.

#include "batchcommand.h"
#include "fakeinputs.h"
#include "folderfixture.h"
#include "hookedoperations.h"
#include "scopedmount.h"

#include <gtest/gtest.h>

#include <QFile>

#include <fcntl.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

using Snapshot = std::map<QByteArray, QByteArray>;

// Runs batches through the real command on mounted file systems and compares the folder's names
// and contents afterwards. A test mounts over "mnt" in its fixture folder, writes files there,
// calls runOn and then takes a snapshot, so a leftover or missing file shows as well as a wrong
// one. The mount has to come before the files, or they would land in the folder it covers. The
// btrfs test also asks the kernel whether the copy's blocks are shared.
void writeFile(const QByteArray &path, const QByteArray &content)
{
    FolderFixture::writeTo(path.left(path.lastIndexOf('/')), path.mid(path.lastIndexOf('/') + 1),
                           content);
}

// Whether a batch ran.
bool runOn(const QByteArray &folder, int index, const QString &search, const QString &replacement,
           FileOperations &operations)
{
    // This tells that a batch was run, not that its files succeeded: on a full disk or a read-only
    // folder it is still true, so the tests judge the result by a snapshot.
    return runBatchCommand(index, SnapshotListing(folder), FixedFolder(QFile::decodeName(folder)),
                           FixedTexts(search, replacement), operations)
            .has_value();
}

// The mount is a local of each test body, so it is gone before base, which holds the mount point,
// is destroyed.
class MountedFolder : public testing::Test
{
protected:
    QByteArray mountPoint() const { return base.pathOf("mnt"); }
    void SetUp() override { base.makeFolder("mnt"); }

    FolderFixture base;
    PosixFileOperations operations;
};

TEST_F(MountedFolder, ADiskThatFillsUpMidwayLeavesNoPartialCopy)
{
    // Counted in pages of 4 KiB, the three files take 4 + 40 + 4 = 48 KiB and leave 16 of the 64.
    // The copy of the small file fits, and a second 40 KiB does not.
    const ScopedMount mount(ScopedMount::Tmpfs, mountPoint(), "size=64k");
    if (!mount.isMounted())
        GTEST_SKIP() << mount.failure();
    const QByteArray big(40 * 1024, 'b');
    writeFile(mountPoint() + "/f1", "small one");
    writeFile(mountPoint() + "/f2-big", big);
    writeFile(mountPoint() + "/f3", "small three");

    EXPECT_TRUE(runOn(mountPoint(), Copy, u"f"_s, u"g"_s, operations));

    // There is no g2-big, not even a short one, and g3 is there: the batch went on after the
    // failed copy, and the space that copy had taken was free again.
    EXPECT_EQ(snapshotOf(mountPoint()),
              (Snapshot { { "f1", "small one" },
                          { "f2-big", big },
                          { "f3", "small three" },
                          { "g1", "small one" },
                          { "g3", "small three" } }));
}

TEST_F(MountedFolder, AReadOnlyFolderChangesNothing)
{
    // Nothing can be written once the mount is read-only, so the files are handed to the mount as
    // a callback instead of being written after it.
    const auto fill = [this] {
        writeFile(mountPoint() + "/a1", "one");
        writeFile(mountPoint() + "/a2", "two");
    };
    const ScopedMount mount(ScopedMount::ReadOnlyTmpfs, mountPoint(), "size=1m", {}, fill);
    // The mount can be there and still report a failure, so both are asked before the test relies
    // on the files.
    if (!mount.isMounted() || !mount.failure().empty())
        GTEST_SKIP() << mount.failure();
    const Snapshot before = snapshotOf(mountPoint());
    // Without the two files the comparisons below would hold for an empty folder and prove
    // nothing.
    ASSERT_EQ(before.size(), 2u);
    for (const int index : { Rename, Copy }) {
        EXPECT_TRUE(runOn(mountPoint(), index, u"a"_s, u"b"_s, operations));
        EXPECT_EQ(snapshotOf(mountPoint()), before);
    }
}

TEST_F(MountedFolder, FuseWithoutNoReplaceRenamesThroughLinks)
{
    base.makeFolder("source");
    const ScopedMount mount(ScopedMount::Bindfs, mountPoint(), {}, base.pathOf("source"));
    if (!mount.isMounted())
        GTEST_SKIP() << mount.failure();
    const QByteArray folder = mountPoint();
    writeFile(folder + "/x1", "one");
    writeFile(folder + "/x11", "eleven");
    writeFile(folder + "/x2", "two");
    writeFile(folder + "/y2", "taken");

    // Tries out whether this mount knows RENAME_NOREPLACE. The answer is recorded and not
    // asserted, as the results below must hold either way.
    const int noReplace = ::renameat2(AT_FDCWD, (folder + "/x2").constData(), AT_FDCWD,
                                      (folder + "/z").constData(), RENAME_NOREPLACE);
    RecordProperty("noreplace_errno", noReplace == 0 ? 0 : errno);
    // Where the flag works, the trial has moved x2 to z, so it is moved back before the batch.
    if (noReplace == 0)
        ::rename((folder + "/z").constData(), (folder + "/x2").constData());

    runOn(folder, Rename, u"x"_s, u"y"_s, operations);
    // x1 and x11 get their new names, while x2 stays because y2 is taken and must keep its
    // content.
    EXPECT_EQ(snapshotOf(folder),
              (Snapshot {
                      { "x2", "two" }, { "y1", "one" }, { "y11", "eleven" }, { "y2", "taken" } }));

    runOn(folder, Copy, u"y"_s, u"x"_s, operations);
    EXPECT_EQ(snapshotOf(folder),
              (Snapshot { { "x1", "one" },
                          { "x11", "eleven" },
                          { "x2", "two" },
                          { "y1", "one" },
                          { "y11", "eleven" },
                          { "y2", "taken" } }))
            << "x2 is not replaced by the copy of y2";
}

// True if the kernel marks each extent it returns as shared. A file that cannot be opened or
// mapped, or has no extents, counts as not shared.
bool sharesExtents(const QByteArray &path)
{
    const int fd = ::open(path.constData(), O_RDONLY);
    if (fd < 0)
        return false;
    // fiemap ends in an array without a size, so the buffer adds room for 32 extents behind it.
    // The zeros also make the mapping start at offset 0.
    alignas(fiemap) char buffer[sizeof(fiemap) + 32 * sizeof(fiemap_extent)] = {};
    auto *map = reinterpret_cast<fiemap *>(buffer);
    map->fm_length = FIEMAP_MAX_OFFSET;
    // Has the file written out first, since data still waiting in memory has no final place on
    // disk.
    map->fm_flags = FIEMAP_FLAG_SYNC;
    map->fm_extent_count = 32;
    const bool ok = ::ioctl(fd, FS_IOC_FIEMAP, map) == 0;
    ::close(fd);
    // With no extents the loop below would run zero times and report sharing.
    if (!ok || map->fm_mapped_extents == 0)
        return false;
    for (unsigned i = 0; i < map->fm_mapped_extents; ++i)
        if (!(map->fm_extents[i].fe_flags & FIEMAP_EXTENT_SHARED))
            return false;
    return true;
}

TEST_F(MountedFolder, BtrfsCopiesAreReflinks)
{
    const ScopedMount mount(ScopedMount::Btrfs, mountPoint());
    if (!mount.isMounted())
        GTEST_SKIP() << mount.failure();
    QByteArray content;
    // Adding i / 4096 makes neighbouring blocks differ: the first starts with byte 0, the second
    // with byte 1. At 1 MiB the file is far too large for btrfs to store inline in its metadata,
    // where there would be no extent to share.
    for (int i = 0; i < (1 << 20); ++i)
        content.append(char(i * 31 + i / 4096));
    writeFile(mountPoint() + "/photo.raw", content);
    ::sync();

    runOn(mountPoint(), Copy, u"photo"_s, u"copy"_s, operations);

    EXPECT_EQ(snapshotOf(mountPoint()),
              (Snapshot { { "copy.raw", content }, { "photo.raw", content } }));
    EXPECT_TRUE(sharesExtents(mountPoint() + "/copy.raw")) << "the copy shares the blocks";
}

} // namespace
