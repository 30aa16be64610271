/*
 * Checks how the volumes shown to a user are picked from the kernel's mount table, and which of
 * them holds a given path. Three tests pass the table as text, two of them with a map of labels,
 * to volumesFromMountInfo(), so they need no real mounts. Two others mount a real FUSE file system
 * and ask mountedVolumes(), and are skipped where the mount fails.
 */
#include "folderfixture.h"
#include "scopedmount.h"
#include "volumes.h"

#include <QFile>

#include <csignal>
#include <future>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

TEST(Volumes, KeepsTheDrivesAUserKnows)
{
    // The fourth field is the folder of the file system that is mounted, the fifth the mount
    // point; type and device follow the lone dash. Fields such as shared:1 before the dash may be
    // absent, so positions after it can't be counted from the start of the line. The table writes
    // a space as \040. /srv/data shows only a folder of sda4, which /home already shows, and is
    // not listed; the broken line is passed over.
    const QByteArray mountInfo
            = "21 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
              "22 21 0:5 / /proc rw - proc proc rw\n"
              "23 21 0:20 / /run rw - tmpfs tmpfs rw\n"
              "24 21 8:2 / /boot rw - ext4 /dev/sda2 rw\n"
              "25 24 8:3 / /boot/efi rw - vfat /dev/sda3 rw\n"
              "26 21 7:0 / /snap/core/1 ro - squashfs /dev/loop0 ro\n"
              "27 21 8:4 / /home rw shared:3 - btrfs /dev/sda4 rw\n"
              "28 21 8:17 / /media/user/USB\\040STICK rw - vfat /dev/sdb1 rw\n"
              "29 21 0:40 / /var/lib/docker/overlay2/x/merged rw - overlay overlay rw\n"
              "30 21 8:4 /data /srv/data rw - btrfs /dev/sda4 rw\n"
              "31 21 0:50 / /mnt/server rw - nfs4 server:/export rw\n"
              "32 21 0:51 / /tmp rw - tmpfs tmpfs rw\n"
              "broken line\n";
    const QMap<QString, QString> labels = { { u"/dev/sdb1"_s, u"USB STICK"_s } };
    EXPECT_EQ(volumesFromMountInfo(mountInfo, labels),
              (QList<Volume> { { u"/"_s, {} },
                               { u"/home"_s, {} },
                               { u"/media/user/USB STICK"_s, u"USB STICK"_s },
                               { u"/mnt/server"_s, {} } }));
}

TEST(Volumes, FuseMountsAndMappedVolumesWithTheirLabels)
{
    // Being FUSE is not enough to be listed: sshfs, fusefat and gvfs are, while the portal mount
    // and the fusectl control file system are not.
    const QByteArray mountInfo
            = "21 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
              "40 21 0:41 / /media/user/CARD rw - fuseblk /dev/loop0 rw,allow_other\n"
              "41 21 0:45 / /home/user/share rw - fuse.sshfs user@host:/srv rw\n"
              "42 21 0:46 / /media/user/OLD rw - fuse.fusefat fusefat rw\n"
              "43 21 0:47 / /run/user/1000/gvfs rw - fuse.gvfsd-fuse gvfsd-fuse rw\n"
              "44 21 0:48 / /run/user/1000/doc rw - fuse.portal portal rw\n"
              "45 21 253:0 / /data rw - ext4 /dev/mapper/vg-data rw\n"
              "46 21 253:1 / /secret rw - btrfs /dev/mapper/luks-1234 rw\n"
              "47 21 0:20 / /sys/fs/fuse/connections rw - fusectl fusectl rw\n";
    // Labels as udev's links lead to them: by device path, and by number
    // for devices that the table names by another path.
    const QMap<QString, QString> labels = { { u"/dev/loop0"_s, u"CARD"_s },
                                            { u"/dev/dm-0"_s, u"DATA"_s },
                                            { u"253:0"_s, u"DATA"_s },
                                            { u"253:1"_s, u"SECRET"_s } };
    // Ordered by path and not as in the table, where /data comes after the FUSE mounts. /secret
    // gets its label through its number 253:1, since its device path is not among the labels.
    EXPECT_EQ(volumesFromMountInfo(mountInfo, labels),
              (QList<Volume> { { u"/"_s, {} },
                               { u"/data"_s, u"DATA"_s },
                               { u"/home/user/share"_s, {} },
                               { u"/media/user/CARD"_s, u"CARD"_s },
                               { u"/media/user/OLD"_s, {} },
                               { u"/run/user/1000/gvfs"_s, {} },
                               { u"/secret"_s, u"SECRET"_s } }));
}

TEST(Volumes, ARealFuseMountIsListed)
{
    FolderFixture base;
    base.makeFolder("card");
    // Declared after base and so destroyed before it: the mount ends before its folder is removed.
    const ScopedMount card(ScopedMount::Exfat, 16, base.pathOf("card"), "VELNIXCARD");
    if (!card.isMounted())
        GTEST_SKIP() << card.failure();
    const QString point = QFile::decodeName(base.pathOf("card"));
    const QList<Volume> volumes = mountedVolumes();
    const auto found = std::find_if(volumes.begin(), volumes.end(),
                                    [&](const Volume &volume) { return volume.rootPath == point; });
    // Has to end the test on failure, as found is dereferenced below.
    ASSERT_NE(found, volumes.end()) << "an exFAT card mounted through FUSE";
    // Labels come from udev's links, where udev runs.
    if (QFile::exists(u"/dev/disk/by-label/VELNIXCARD"_s)) {
        EXPECT_EQ(found->label, u"VELNIXCARD"_s);
    }
}

TEST(Volumes, AShareThatNoLongerAnswersDoesNotHoldTheListUp)
{
    FolderFixture base;
    base.makeFolder("served");
    base.makeFolder("share");
    const ScopedMount share(ScopedMount::Sftp, base.pathOf("share"), {}, base.pathOf("served"));
    if (!share.isMounted())
        GTEST_SKIP() << share.failure();
    // Every request to the share now waits for a driver that never answers.
    ASSERT_EQ(::kill(share.sshfsProcess(), SIGSTOP), 0);
    // Runs on a thread of its own so that a hang can be timed. The future's destructor waits for
    // that thread, so leaving the test with the driver still stopped could block for good.
    auto listed = std::async(std::launch::async, mountedVolumes);
    // Only noted here and judged after SIGCONT, because a failed assertion returns at once and
    // would leave the driver stopped.
    const bool answered = listed.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    ::kill(share.sshfsProcess(), SIGCONT); // lets a hung listing end, and the unmount
    ASSERT_TRUE(answered) << "listing the volumes waited for the share";
    const QString point = QFile::decodeName(base.pathOf("share"));
    const QList<Volume> volumes = listed.get();
    // The silent share must still be listed; leaving it out would be no answer to the hang.
    EXPECT_TRUE(std::any_of(volumes.begin(), volumes.end(),
                            [&](const Volume &volume) { return volume.rootPath == point; }));
}

TEST(Volumes, RootIsThereEvenWhenItIsNoDisk)
{
    // An overlay mount is left out elsewhere, as the docker line in the first test shows, but at /
    // it is kept.
    const QByteArray mountInfo = "1 0 0:30 / / rw - overlay overlay rw\n"
                                 "2 1 8:1 / /data rw - xfs /dev/sdb1 rw\n";
    const QList<Volume> volumes = volumesFromMountInfo(mountInfo, {});
    ASSERT_EQ(volumes.size(), 2);
    EXPECT_EQ(volumes[0].rootPath, u"/"_s);
    // Even an empty table gives the root, so that a path always has a volume to belong to.
    EXPECT_EQ(volumesFromMountInfo({}, {}), (QList<Volume> { Volume { u"/"_s, {} } }));
}

TEST(Volumes, TheLongestRootHoldsAPath)
{
    const QStringList roots = { u"/"_s, u"/home"_s, u"/home/user/usb"_s };
    EXPECT_EQ(volumeRootOf(u"/home/user/usb/photos"_s, roots), u"/home/user/usb"_s);
    EXPECT_EQ(volumeRootOf(u"/home/user"_s, roots), u"/home"_s);
    // /homework starts with the same letters as /home but is not inside it, so a root matches only
    // where a path component ends.
    EXPECT_EQ(volumeRootOf(u"/homework"_s, roots), u"/"_s);
    EXPECT_EQ(volumeRootOf(u"/home"_s, roots), u"/home"_s);
}

} // namespace
