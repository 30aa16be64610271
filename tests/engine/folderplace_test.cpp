// Places of real folders, on media the tests mount. Mounting needs root;
// where it is not possible the test skips and says why.

#include "folderfixture.h"
#include "folderplace.h"
#include "scopedmount.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>

#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// Checks that FolderPlace gives one folder one key, however it is reached, and gives different
// folders different keys. Folders are reached through symbolic links, bind mounts and a second
// mount point, and each is opened by placeOf, which asks for the place by descriptor. ScopedMount
// makes most of the media; LoopDevice and Mounted serve where one device must outlive a mount or a
// folder is bound elsewhere. Objects are declared in the order fixture, device, mount, so that
// they are undone in reverse: unmounted, detached, then deleted.
FolderPlace placeOf(const QByteArray &path)
{
    // Symbolic links are followed here, so the descriptor stands for the folder itself and carries
    // nothing of the path used. Anything but a folder fails to open.
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A failed open gives a place with an empty key. Two failures would therefore compare equal,
    // which is why the tests also check that a key is not empty.
    if (fd < 0)
        return {};
    const FolderPlace place = FolderPlace::of(fd);
    ::close(fd);
    return place;
}

// ASSERT_TRUE returns from this helper only, so after a failure the calling test runs on, though
// it is marked as failed. Folders that exist already are no error, and missing parents are made
// too.
void makeFolders(const QByteArray &path)
{
    ASSERT_TRUE(QDir().mkpath(QFile::decodeName(path))) << path.constData();
}

// Runs a tool to its end; on failure, what it said.
QString run(const QString &program, const QStringList &arguments, QByteArray *output = nullptr)
{
    // The folders are named because PATH may leave out the sbin ones, where tools such as losetup
    // and mkfs are often kept. With a list given, PATH itself is not searched.
    const QString executable = QStandardPaths::findExecutable(
            program,
            { QStringLiteral("/usr/sbin"), QStringLiteral("/sbin"), QStringLiteral("/usr/bin"),
              QStringLiteral("/bin") });
    if (executable.isEmpty())
        return program + QStringLiteral(" is not installed");
    QProcess process;
    // A tool that asks a question reads end of file at once instead of waiting for an answer until
    // the time runs out.
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(executable, arguments);
    // A tool that cannot start or takes more than 60 seconds counts as failed too. One still
    // running is killed when the QProcess is destroyed.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0)
        return program + QStringLiteral(" failed: ")
                + QString::fromLocal8Bit(process.readAllStandardError());
    // The tools end their output with a newline, which would otherwise become part of a device
    // name.
    if (output)
        *output = process.readAllStandardOutput().trimmed();
    // An empty string means success, here and in the mount functions further down.
    return {};
}

// An image file with a file system, on a loop device of its own, which
// stays attached while the test mounts it at one place and then another,
// as a card that is taken out and put back in.
class LoopDevice
{
public:
    // Makes the image, then the file system in it, then attaches it. Each step needs the one
    // before, and the first failure ends the work with its reason kept and device() empty.
    LoopDevice(const QByteArray &image, const QString &makeFileSystem)
    {
        if (::geteuid() != 0) {
            m_failure = QStringLiteral("loop devices need root (CI runs as root)");
            return;
        }
        QFile file(QFile::decodeName(image));
        // The file is brought to 64 << 20 = 67108864 bytes, which is 64 MiB, by setting its size,
        // without writing content.
        if (!file.open(QIODevice::WriteOnly) || !file.resize(qint64(64) << 20)) {
            m_failure = QStringLiteral("cannot make the image file");
            return;
        }
        file.close();
        // The file system is made in the image file itself, before a loop device is attached to
        // it, so the device shows a finished one from the start.
        m_failure = run(makeFileSystem, { QFile::decodeName(image) });
        // losetup picks the first free loop device and prints its name, which becomes m_device.
        if (m_failure.isEmpty())
            m_failure = run(
                    QStringLiteral("losetup"),
                    { QStringLiteral("-f"), QStringLiteral("--show"), QFile::decodeName(image) },
                    &m_device);
        // A device name is kept only while a device is attached; the destructor and the tests go
        // by that.
        if (!m_failure.isEmpty())
            m_device.clear();
    }
    ~LoopDevice()
    {
        // Whatever was mounted from the device must be unmounted by now, so a Mounted has to be
        // declared after its LoopDevice.
        if (!m_device.isEmpty())
            run(QStringLiteral("losetup"), { QStringLiteral("-d"), QFile::decodeName(m_device) });
    }
    // A copy would detach the same device a second time, when it may already belong to someone
    // else.
    LoopDevice(const LoopDevice &) = delete;
    LoopDevice &operator=(const LoopDevice &) = delete;

    QByteArray device() const { return m_device; }
    std::string failure() const { return m_failure.toStdString(); }

private:
    QByteArray m_device;
    QString m_failure;
};

// A mount made by the test, by the kernel or by a FUSE driver, unmounted
// at the end of its scope.
class Mounted
{
public:
    // Calls the given function at once and does not keep it, so it may capture locals by
    // reference. The mount point must exist already.
    explicit Mounted(const QByteArray &point, const std::function<QString()> &mount)
        : m_point(point)
    {
        m_failure = mount();
        m_mounted = m_failure.isEmpty();
    }
    ~Mounted()
    {
        // If the mount failed there is nothing of ours to unmount at this point.
        if (!m_mounted)
            return;
        // A FUSE driver may still be busy with the last request a moment.
        for (int i = 0; i < 50; ++i) {
            // Only a busy mount is worth another try; success and other errors end the wait. After
            // 50 tries 100 ms apart, about 5 seconds, the mount is detached lazily: it leaves the
            // folder tree now and goes away once its last user is done.
            if (::umount2(m_point.constData(), 0) == 0 || errno != EBUSY)
                return;
            std::this_thread::sleep_for(100ms);
        }
        ::umount2(m_point.constData(), MNT_DETACH);
    }
    Mounted(const Mounted &) = delete;
    Mounted &operator=(const Mounted &) = delete;

    bool isMounted() const { return m_mounted; }
    std::string failure() const { return m_failure.toStdString(); }

private:
    QByteArray m_point;
    QString m_failure;
    bool m_mounted = false;
};

// Reads errno, so it must be called right after the failing call, before anything else can change
// it.
QString errnoText(const char *what)
{
    return QString::fromLatin1(what) + QStringLiteral(": ")
            + QString::fromLocal8Bit(strerror(errno));
}

TEST(FolderPlace, IsTheSameThroughSymbolicLinks)
{
    FolderFixture base;
    makeFolders(base.pathOf("real/DCIM/100"));
    const QByteArray folder = base.pathOf("real/DCIM/100");
    ASSERT_EQ(::symlink(folder.constData(), base.pathOf("to-folder").constData()), 0);
    ASSERT_EQ(::symlink(base.pathOf("real/DCIM").constData(), base.pathOf("to-parent").constData()),
              0);
    // A relative target is resolved from the folder that holds the link, here the fixture's own
    // folder, and not from the working directory.
    ASSERT_EQ(::symlink("real/DCIM/100", base.pathOf("relative").constData()), 0);
    ASSERT_EQ(::symlink("to-parent", base.pathOf("link-to-link").constData()), 0);

    const FolderPlace direct = placeOf(folder);
    ASSERT_FALSE(direct.key.isEmpty());
    // The fixture's folder may itself lie behind a link, so the expected path is resolved first.
    // realpath allocates the result, which has to be freed.
    char *real = ::realpath(folder.constData(), nullptr);
    EXPECT_EQ(direct.path, QByteArray(real));
    ::free(real);
    EXPECT_FALSE(direct.shared);
    // link-to-link/100 passes through two links, first to to-parent and from there to real/DCIM.
    // The last path uses no link, but has dots that must not show in the key.
    for (const QByteArray through : { "to-folder", "to-parent/100", "relative", "link-to-link/100",
                                      "real/DCIM/../DCIM/./100" }) {
        SCOPED_TRACE(through.constData());
        const FolderPlace place = placeOf(base.pathOf(through));
        EXPECT_EQ(place.key, direct.key);
        EXPECT_EQ(place.path, direct.path);
    }
}

TEST(FolderPlace, TellsFoldersOfOneMediumApart)
{
    FolderFixture base;
    // Pairs that a careless key would mix up: the same names in another order, or differing in
    // case. The last name holds the characters \134 literally; that is how mountinfo writes a
    // backslash, but in a folder's name it must stay as it is.
    const QList<QByteArray> folders {
        "a", "b", "a/a", "a/b", "b/a", "A", "with space", "with\nnewline", "with\\134backslash"
    };
    QSet<QByteArray> keys;
    for (const QByteArray &folder : folders) {
        makeFolders(base.pathOf(folder));
        const QByteArray key = placeOf(base.pathOf(folder)).key;
        EXPECT_FALSE(key.isEmpty()) << folder.constData();
        keys.insert(key);
    }
    // The set drops duplicates, so the sizes agree only if the nine keys all differ.
    EXPECT_EQ(keys.size(), folders.size());
}

TEST(FolderPlace, AFolderRemovedSinceItWasOpenedHasNone)
{
    FolderFixture base;
    base.makeFolder("gone");
    // Opened before the folder is removed: the descriptor stays valid afterwards, though no path
    // leads to the folder any more.
    const int fd = ::open(base.pathOf("gone").constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::rmdir(base.pathOf("gone").constData()), 0);
    EXPECT_TRUE(FolderPlace::of(fd).key.isEmpty());
    ::close(fd);
}

// mountinfo escapes these characters; a mount point read as escaped holds
// no folder.
TEST(FolderPlace, IsFoundUnderAMountPointWithUnusualCharacters)
{
    FolderFixture base;
    // In mountinfo the space, tab, backslash and newline are written as \040, \011, \134 and \012,
    // so they must be decoded before the mount point is compared with a path.
    const QByteArray point = base.pathOf("card with space\tand tab\\backslash\nnewline");
    makeFolders(point);
    const ScopedMount mount(ScopedMount::Tmpfs, point, "size=1m");
    if (!mount.isMounted())
        GTEST_SKIP() << mount.failure();
    makeFolders(point + "/DCIM");

    const QByteArray key = placeOf(point + "/DCIM").key;
    // A key begins with the file system's type and a NUL byte. The length is given because a plain
    // literal would be cut at the NUL.
    EXPECT_TRUE(key.startsWith(QByteArray("tmpfs\0", 6))) << key.constData();
    // The end is the path inside the medium, with no trace of the mount point.
    EXPECT_TRUE(key.endsWith(QByteArray("\0/DCIM", 6))) << key.constData();
}

TEST(FolderPlace, TwoTmpfsMountsAreTwoMediaWithTheSamePathsInside)
{
    FolderFixture base;
    base.makeFolder("one");
    base.makeFolder("two");
    const ScopedMount one(ScopedMount::Tmpfs, base.pathOf("one"), "size=1m");
    const ScopedMount two(ScopedMount::Tmpfs, base.pathOf("two"), "size=1m");
    if (!one.isMounted() || !two.isMounted())
        GTEST_SKIP() << one.failure() << two.failure();
    makeFolders(base.pathOf("one/DCIM"));
    makeFolders(base.pathOf("two/DCIM"));

    const FolderPlace first = placeOf(base.pathOf("one/DCIM"));
    const FolderPlace second = placeOf(base.pathOf("two/DCIM"));
    ASSERT_FALSE(first.key.isEmpty());
    ASSERT_FALSE(second.key.isEmpty());
    // Type and inner path are the same for both folders, so the difference has to come from what
    // the key says of the medium.
    EXPECT_NE(first.key, second.key);
}

// Btrfs gives the files of a subvolume a device number of their own, which
// no line of mountinfo shows.
TEST(FolderPlace, AFolderInABtrfsSubvolumeIsPlaced)
{
    FolderFixture base;
    base.makeFolder("disk");
    const ScopedMount disk(ScopedMount::Btrfs, 160, base.pathOf("disk"));
    if (!disk.isMounted())
        GTEST_SKIP() << disk.failure();
    // To a path, the subvolume looks like an ordinary folder named home. Without the btrfs tool it
    // cannot be made, and the test skips.
    const QString made = run(QStringLiteral("btrfs"),
                             { QStringLiteral("subvolume"), QStringLiteral("create"),
                               QFile::decodeName(base.pathOf("disk/home")) });
    if (!made.isEmpty())
        GTEST_SKIP() << made.toStdString();
    makeFolders(base.pathOf("disk/home/DCIM"));
    makeFolders(base.pathOf("disk/DCIM"));

    const QByteArray inSubvolume = placeOf(base.pathOf("disk/home/DCIM")).key;
    const QByteArray onTop = placeOf(base.pathOf("disk/DCIM")).key;
    // Both keys are checked first, since an empty one would also differ from the other and let the
    // comparison pass.
    EXPECT_FALSE(inSubvolume.isEmpty());
    EXPECT_FALSE(onTop.isEmpty());
    EXPECT_NE(inSubvolume, onTop);
}

struct Remount
{
    // Also becomes part of the test's name, where GoogleTest takes only letters, digits and
    // underscores.
    const char *what;
    // Run with the image file as its single argument.
    const char *makeFileSystem;
    // Mounts the device at the point; on failure, why.
    QString (*mount)(const QByteArray &device, const QByteArray &point);
};

// GoogleTest finds this by its argument's type and prints the row's name instead of the raw bytes
// of the struct.
void PrintTo(const Remount &row, std::ostream *out)
{
    *out << row.what;
}

class Remounted : public testing::TestWithParam<Remount>
{
};

// Mounts one device at CARD and then at CARD1, as a desktop may do when a card is put back in, and
// expects the same key for the same folder.
TEST_P(Remounted, KeepsTheKeyAtAnotherMountPoint)
{
    FolderFixture base;
    const LoopDevice card(base.pathOf("card.img"), QString::fromLatin1(GetParam().makeFileSystem));
    if (card.device().isEmpty())
        GTEST_SKIP() << card.failure();
    base.makeFolder("CARD");
    base.makeFolder("CARD1");

    QByteArray keys[2];
    const QByteArray points[2] = { base.pathOf("CARD"), base.pathOf("CARD1") };
    for (int i = 0; i < 2; ++i) {
        // Lives for one pass of the loop, so the device is unmounted from the first point before
        // it is mounted at the second.
        const Mounted mounted(points[i],
                              [&] { return GetParam().mount(card.device(), points[i]); });
        if (!mounted.isMounted())
            GTEST_SKIP() << mounted.failure();
        // On the second pass the folders are still there from the first, as they are on the
        // device.
        makeFolders(points[i] + "/DCIM/100");
        const FolderPlace place = placeOf(points[i] + "/DCIM/100");
        EXPECT_FALSE(place.shared);
        keys[i] = place.key;
    }
    EXPECT_FALSE(keys[0].isEmpty());
    EXPECT_EQ(keys[0], keys[1]);
}

INSTANTIATE_TEST_SUITE_P(
        FolderPlace, Remounted,
        testing::Values(Remount { "ext4_by_the_kernel", "mkfs.ext4",
                                  [](const QByteArray &device, const QByteArray &point) {
                                      return ::mount(device.constData(), point.constData(), "ext4",
                                                     0, nullptr)
                                                      == 0
                                              ? QString()
                                              : errnoText("ext4 mount refused");
                                  } },
                        Remount { "exfat_through_fuse", "mkfs.exfat",
                                  [](const QByteArray &device, const QByteArray &point) {
                                      // Containers often lack this device, and without it no FUSE
                                      // driver can serve a mount.
                                      if (::access("/dev/fuse", R_OK | W_OK) != 0)
                                          return QStringLiteral("no usable /dev/fuse here");
                                      // run waits for the tool to end, so this relies on it
                                      // returning while the driver goes on in the background.
                                      return run(QStringLiteral("mount.exfat-fuse"),
                                                 { QFile::decodeName(device),
                                                   QFile::decodeName(point) });
                                  } }),
        [](const auto &info) { return std::string(info.param.what); });

// A bind mount shows a folder of a medium in a second place; the folder is
// the same one there.
struct Bind
{
    const char *what;
    QByteArray source; // bound onto target; all below the fixture
    QByteArray target;
    QByteArray folder; // a folder reached directly
    QByteArray throughBind; // and the same reached through the bind mount
};

void PrintTo(const Bind &row, std::ostream *out)
{
    *out << row.what;
}

class BindMounted : public testing::TestWithParam<Bind>
{
};

TEST_P(BindMounted, IsTheSameFolder)
{
    FolderFixture base;
    base.makeFolder("medium");
    const ScopedMount medium(ScopedMount::Tmpfs, base.pathOf("medium"), "size=1m");
    if (!medium.isMounted())
        GTEST_SKIP() << medium.failure();
    // In the first row this also makes medium/sub, the source of the bind mount, so it has to come
    // before binding.
    makeFolders(base.pathOf(GetParam().folder));
    makeFolders(base.pathOf(GetParam().target));
    const QByteArray target = base.pathOf(GetParam().target);
    // Declared after medium, so the bind mount is undone first. For a bind mount the kernel
    // ignores the file system type and the data, hence the null pointers.
    const Mounted bound(target, [&] {
        return ::mount(base.pathOf(GetParam().source).constData(), target.constData(), nullptr,
                       MS_BIND, nullptr)
                        == 0
                ? QString()
                : errnoText("bind mount refused");
    });
    if (!bound.isMounted())
        GTEST_SKIP() << bound.failure();

    const QByteArray direct = placeOf(base.pathOf(GetParam().folder)).key;
    EXPECT_FALSE(direct.isEmpty());
    // In the second row, medium/inner/again/DCIM lies below both mount points. Measured from the
    // outer one it would be /inner/again/DCIM inside the medium; measured from the bind mount it
    // is /DCIM, the same as directly.
    EXPECT_EQ(placeOf(base.pathOf(GetParam().throughBind)).key, direct);
}

INSTANTIATE_TEST_SUITE_P(
        FolderPlace, BindMounted,
        testing::Values(Bind { "subfolder_shown_elsewhere", "medium/sub", "shown",
                               "medium/sub/DCIM", "shown/DCIM" },
                        // Both mounts hold the path; the inner one is the way there.
                        Bind { "medium_shown_inside_itself", "medium", "medium/inner/again",
                               "medium/DCIM", "medium/inner/again/DCIM" }),
        [](const auto &info) { return std::string(info.param.what); });

struct Medium
{
    const char *what;
    ScopedMount::Kind kind;
    // What the place is expected to say, not something the mount is told.
    bool shared;
};

void PrintTo(const Medium &row, std::ostream *out)
{
    *out << row.what;
}

class OnMedium : public testing::TestWithParam<Medium>
{
};

TEST_P(OnMedium, IsPlacedAndSharedOnlyOverTheNetwork)
{
    FolderFixture base;
    base.makeFolder("source");
    base.makeFolder("mnt");
    const ScopedMount::Kind kind = GetParam().kind;
    // These kinds are made with a size, while the others take a source folder. A new kind has to
    // be put on the right side here, as the two constructors differ.
    const bool onImage = kind == ScopedMount::Ext4 || kind == ScopedMount::Exfat
            || kind == ScopedMount::Fat32 || kind == ScopedMount::Ntfs;
    std::unique_ptr<ScopedMount> mount = onImage
            ? std::make_unique<ScopedMount>(kind, 64, base.pathOf("mnt"))
            : std::make_unique<ScopedMount>(kind, base.pathOf("mnt"), QByteArray(),
                                            base.pathOf("source"));
    if (!mount->isMounted())
        GTEST_SKIP() << mount->failure();
    makeFolders(base.pathOf("mnt/DCIM"));

    const FolderPlace place = placeOf(base.pathOf("mnt/DCIM"));
    EXPECT_FALSE(place.key.isEmpty());
    EXPECT_EQ(place.shared, GetParam().shared);
}

// Being served through FUSE does not make a medium shared: the bindfs row expects false and the
// sshfs row true, so the two must be told apart by more than that.
INSTANTIATE_TEST_SUITE_P(FolderPlace, OnMedium,
                         testing::Values(Medium { "tmpfs", ScopedMount::Tmpfs, false },
                                         Medium { "ext4", ScopedMount::Ext4, false },
                                         Medium { "exfat_through_fuse", ScopedMount::Exfat, false },
                                         Medium { "fat32_through_fusefat", ScopedMount::Fat32,
                                                  false },
                                         Medium { "ntfs_3g", ScopedMount::Ntfs, false },
                                         Medium { "bindfs", ScopedMount::Bindfs, false },
                                         Medium { "overlay", ScopedMount::Overlay, false },
                                         Medium { "sftp_through_sshfs", ScopedMount::Sftp, true }),
                         [](const auto &info) { return std::string(info.param.what); });

} // namespace
