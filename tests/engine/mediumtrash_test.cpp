// Files moved into real trash folders, on the fixture's medium and on media
// the tests mount. Mounting needs root; where it is not possible the test
// skips and says why.

#include "folderfixture.h"
#include "mediumtrash.h"
#include "scopedmount.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <optional>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using Snapshot = std::map<QByteArray, QByteArray>;

// The name depends on the effective user, so for user 0 it is ".Trash-0". It is bare, and callers
// put the top of a mount or "/" before it.
QByteArray uidTrash()
{
    return ".Trash-" + QByteArray::number(::geteuid());
}

// Every entry below folder by its path, as snapshotOf() gives them, links
// not followed.
Snapshot treeOf(const QByteArray &folder, const QByteArray &prefix = {})
{
    // Keys are paths relative to the first folder: the prefix grows by one name per level, as in
    // "DCIM/", then "DCIM/100/". Folders are told by the content "<folder>", so a test file must
    // not hold that text itself.
    Snapshot tree;
    for (const auto &[name, content] : snapshotOf(folder)) {
        tree[prefix + name] = content;
        if (content == "<folder>")
            tree.merge(treeOf(folder + '/' + name, prefix + name + '/'));
    }
    return tree;
}

std::optional<struct stat> statOf(const QByteArray &path)
{
    struct stat found;
    // A link is described as itself, not as what it points to, and a dangling one still counts as
    // present. A failure of whatever kind gives an empty result, which lets callers use this as a
    // test for existence.
    if (::lstat(path.constData(), &found) != 0)
        return std::nullopt;
    return found;
}

QByteArray realPath(const QByteArray &path)
{
    // Given no buffer, realpath() allocates the result, so it is copied before being freed. A path
    // that cannot be resolved gives an empty array.
    char *real = ::realpath(path.constData(), nullptr);
    const QByteArray result(real ? real : "");
    ::free(real);
    return result;
}

void makeFolders(const QByteArray &path)
{
    // A fatal assertion leaves only this helper. The calling test is marked as failed but runs on.
    ASSERT_TRUE(QDir().mkpath(QFile::decodeName(path))) << path.constData();
}

// Returns what moveToMediumTrash() returns, 0 for success. A folder that cannot be opened gives a
// negative errno instead, so it cannot pass for one of the positive codes the tests expect.
int trash(const QByteArray &folder, const QByteArray &name, QByteArray *trashedAs = nullptr)
{
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return -errno;
    const int error = moveToMediumTrash(fd, name, trashedAs);
    ::close(fd);
    return error;
}

// The info file's lines: its header, Path=... decoded, and the date.
struct TrashInfo
{
    // A field stays empty when its line is missing or starts with another key, and the comparison
    // in the test then fails.
    QByteArray header;
    QByteArray path;
    // Kept as written, so that a test can look at the encoding itself and not only at what it
    // decodes to.
    QByteArray encodedPath;
    QByteArray date;
};

// By the bytes of its name, which need not be UTF-8.
TrashInfo readInfo(const QByteArray &path)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    QByteArray text;
    char buffer[4096];
    ssize_t got;
    // One read may return less than the file holds, so this goes on until the end. A read error
    // ends the loop too, and the text is then judged by what arrived.
    while ((got = ::read(fd, buffer, sizeof buffer)) > 0)
        text.append(buffer, got);
    ::close(fd);
    const QList<QByteArray> lines = text.split('\n');
    TrashInfo info;
    // Three lines that each end in a newline split into four parts, the last one empty. A missing
    // final newline, or a raw newline within the path, gives another shape and leaves every field
    // empty.
    if (lines.size() != 4 || !lines[3].isEmpty())
        return info;
    info.header = lines[0];
    if (lines[1].startsWith("Path=")) {
        info.encodedPath = lines[1].mid(5);
        info.path = QByteArray::fromPercentEncoding(info.encodedPath);
    }
    if (lines[2].startsWith("DeletionDate="))
        info.date = lines[2].mid(13);
    return info;
}

void expectValidDate(const QByteArray &date)
{
    EXPECT_TRUE(
            QDateTime::fromString(QString::fromLatin1(date), QStringLiteral("yyyy-MM-ddTHH:mm:ss"))
                    .isValid())
            << date.constData();
}

// Made for the user alone, as nobody else is to see what was thrown away.
void expectOwnFolder(const QByteArray &path)
{
    const std::optional<struct stat> found = statOf(path);
    ASSERT_TRUE(found) << path.constData();
    EXPECT_TRUE(S_ISDIR(found->st_mode)) << path.constData();
    // The mask drops the file type and keeps the setuid, setgid and sticky bits beside the
    // permissions, so an extra bit fails as well.
    EXPECT_EQ(found->st_mode & 07777, 0700u) << path.constData();
    EXPECT_EQ(found->st_uid, ::geteuid()) << path.constData();
}

// The home trash lies in the fixture, never in the user's own.
class MediumTrash : public testing::Test
{
protected:
    void SetUp() override
    {
        // Saved before either variable is changed. An unset variable and an empty one both read as
        // an empty value, so whether it was set is noted apart.
        for (const char *name : { "XDG_DATA_HOME", "HOME" })
            m_saved.push_back({ name, qEnvironmentVariableIsSet(name), qgetenv(name) });
        qputenv("XDG_DATA_HOME", base.pathOf("data"));
        qputenv("HOME", base.pathOf("home"));
        // Only this folder is made. The data and home folders are named but missing, so a trash
        // has to create its parents, and a test can see that nothing was created.
        base.makeFolder("folder");
    }
    void TearDown() override
    {
        for (const Saved &saved : m_saved) {
            // A variable that was unset is removed again, not left empty, since later tests in
            // this process share the environment.
            if (saved.set)
                qputenv(saved.name, saved.value);
            else
                qunsetenv(saved.name);
        }
    }
    QByteArray homeTrash() const { return base.pathOf("data/Trash"); }

    // Holds the files as well as the redirected home. It outlives TearDown(), so the variables are
    // back before the folders they pointed to are gone.
    FolderFixture base;

private:
    struct Saved
    {
        const char *name;
        bool set;
        QByteArray value;
    };
    std::vector<Saved> m_saved;
};

struct Home
{
    // Names the row in the test's name, so it has to be unique and made of letters, digits and
    // underscores.
    const char *what;
    const char *dataHome; // nullptr: unset
    bool inFixture; // dataHome is below the fixture
    QByteArray trash; // below the fixture
};

// GoogleTest finds this by the type of its argument and prints the row's name in place of the
// bytes of the struct.
void PrintTo(const Home &row, std::ostream *out)
{
    *out << row.what;
}

// MediumTrash already is a testing::Test. The parameter comes from WithParamInterface because
// TestWithParam would bring in a second Test base.
class HomeTrash : public MediumTrash, public testing::WithParamInterface<Home>
{
};

TEST_P(HomeTrash, TakesFilesOfItsOwnFileSystem)
{
    const QByteArray dataHome = GetParam().dataHome;
    // The pointer is asked, not the array: nullptr and "" both make an empty array, yet one row
    // needs the variable unset and another needs it set but empty.
    if (!GetParam().dataHome)
        qunsetenv("XDG_DATA_HOME");
    else
        qputenv("XDG_DATA_HOME", GetParam().inFixture ? base.pathOf(dataHome) : dataHome);
    base.makeFolder("folder/DCIM");
    base.write("folder/DCIM/IMG 1.jpg", "photo");
    // The same inode after the move shows that the file itself was renamed, where a copy followed
    // by a removal would give a new one.
    const ino_t inode = statOf(base.pathOf("folder/DCIM/IMG 1.jpg"))->st_ino;
    // The machine may already have such a trash at its root, so the test compares before and after
    // and does not demand that there is none.
    const bool topTrashBefore = bool(statOf("/" + uidTrash()));

    QByteArray trashedAs;
    ASSERT_EQ(trash(base.pathOf("folder/DCIM"), "IMG 1.jpg", &trashedAs), 0);

    const QByteArray trashFolder = base.pathOf(GetParam().trash);
    EXPECT_EQ(trashedAs, "IMG 1.jpg");
    EXPECT_FALSE(base.exists("folder/DCIM/IMG 1.jpg"));
    EXPECT_EQ(snapshotOf(trashFolder + "/files"), (Snapshot { { "IMG 1.jpg", "photo" } }));
    EXPECT_EQ(statOf(trashFolder + "/files/IMG 1.jpg")->st_ino, inode);
    const TrashInfo info = readInfo(trashFolder + "/info/IMG 1.jpg.trashinfo");
    EXPECT_EQ(info.header, "[Trash Info]");
    // The home trash notes an absolute path with links resolved, so the expected folder is
    // resolved too, in case the fixture is reached through a link.
    EXPECT_EQ(info.path, realPath(base.pathOf("folder/DCIM")) + "/IMG 1.jpg");
    expectValidDate(info.date);
    for (const char *folder : { "", "/files", "/info" })
        expectOwnFolder(trashFolder + folder);
    EXPECT_EQ(bool(statOf("/" + uidTrash())), topTrashBefore);
}

// An empty or relative XDG_DATA_HOME counts as unset, and the trash falls back to .local/share
// below HOME. The relative value is passed on as it stands, because joining it to the fixture's
// path would make it absolute.
INSTANTIATE_TEST_SUITE_P(MediumTrash, HomeTrash,
                         testing::Values(Home { "in_xdg_data_home_made_where_missing", "data/deep",
                                                true, "data/deep/Trash" },
                                         Home { "in_home_without_xdg_data_home", nullptr, false,
                                                "home/.local/share/Trash" },
                                         Home { "in_home_where_xdg_data_home_is_empty", "", false,
                                                "home/.local/share/Trash" },
                                         Home { "in_home_where_xdg_data_home_is_relative",
                                                "relative/data", false,
                                                "home/.local/share/Trash" }),
                         [](const auto &info) { return std::string(info.param.what); });

// The info file is read as lines of text: a name's newline or percent sign
// must not come through as such.
TEST_F(MediumTrash, PathTellsEveryNameBackExactly)
{
    for (const QByteArray name :
         { "plain.jpg", "IMG 1.jpg", "100%.txt", "line\nbreak", "caf\xc3\xa9", "a+b&c=d#e?f",
           "latin1 \xe9", "[Trash Info]", "=", ".hidden" }) {
        // Encoded, since some of these names hold a newline or bytes that are not UTF-8 and would
        // garble the failure message.
        SCOPED_TRACE(name.toPercentEncoding().constData());
        // The content is the name itself, so each file has content of its own.
        base.write("folder/" + name, name);
        QByteArray trashedAs;
        ASSERT_EQ(trash(base.pathOf("folder"), name, &trashedAs), 0);
        EXPECT_EQ(trashedAs, name);
        const TrashInfo info = readInfo(homeTrash() + "/info/" + name + ".trashinfo");
        EXPECT_EQ(info.path, realPath(base.pathOf("folder")) + '/' + name);
        // Decoding back to the right name is not enough, as a raw space or "&" would decode to
        // itself. Only letters, digits and "%/-._~" may appear, so "IMG 1.jpg" passes with %20 in
        // place of its space.
        const bool plain
                = std::all_of(info.encodedPath.begin(), info.encodedPath.end(), [](char c) {
                      // The cast matters: isalnum() is undefined for a negative value, which a
                      // byte such as 0xE9 is where char is signed.
                      return isalnum(uchar(c)) || QByteArray("%/-._~").contains(c);
                  });
        EXPECT_TRUE(plain) << info.encodedPath.constData();
    }
    EXPECT_EQ(namesIn(base.pathOf("folder")), QList<QByteArray>());
}

TEST_F(MediumTrash, ANameTakenInTheTrashGivesTheNextOne)
{
    base.write("folder/a.jpg", "first");
    QByteArray trashedAs;
    ASSERT_EQ(trash(base.pathOf("folder"), "a.jpg", &trashedAs), 0);
    EXPECT_EQ(trashedAs, "a.jpg");

    base.write("folder/a.jpg", "second");
    ASSERT_EQ(trash(base.pathOf("folder"), "a.jpg", &trashedAs), 0);
    // Counting starts at 2, and the number goes after the whole name, extension included.
    EXPECT_EQ(trashedAs, "a.jpg.2");

    // A file in files/ that lost its info, and an info without its file,
    // are someone's all the same.
    FolderFixture::writeTo(homeTrash() + "/files", "a.jpg.3", "orphan");
    // The next free name needs both places free: .2 is used, .3 is taken in files/ and .4 in
    // info/, which leaves .5 for the third file.
    FolderFixture::writeTo(homeTrash() + "/info", "a.jpg.4.trashinfo", "theirs");
    base.write("folder/a.jpg", "third");
    ASSERT_EQ(trash(base.pathOf("folder"), "a.jpg", &trashedAs), 0);
    EXPECT_EQ(trashedAs, "a.jpg.5");

    EXPECT_EQ(snapshotOf(homeTrash() + "/files"),
              (Snapshot { { "a.jpg", "first" },
                          { "a.jpg.2", "second" },
                          { "a.jpg.3", "orphan" },
                          { "a.jpg.5", "third" } }));
    // In byte order a digit comes before a letter, so "a.jpg.2.trashinfo" precedes
    // "a.jpg.trashinfo".
    EXPECT_EQ(namesIn(homeTrash() + "/info"),
              (QList<QByteArray> { "a.jpg.2.trashinfo", "a.jpg.4.trashinfo", "a.jpg.5.trashinfo",
                                   "a.jpg.trashinfo" }));
    // The foreign info file keeps its content: a name is claimed without writing over what is
    // there.
    EXPECT_EQ(base.read("data/Trash/info/a.jpg.4.trashinfo"), "theirs");
    // The number belongs to the trash alone. All three info files name the original a.jpg, which
    // is where each would be restored.
    for (const QByteArray trashName : { "a.jpg", "a.jpg.2", "a.jpg.5" })
        EXPECT_EQ(readInfo(homeTrash() + "/info/" + trashName + ".trashinfo").path,
                  realPath(base.pathOf("folder")) + "/a.jpg");
}

// A name as long as the medium allows leaves no room for ".trashinfo".
TEST_F(MediumTrash, ALongNameIsCutWholeCharactersInTheTrash)
{
    // 127 letters of two bytes and an x make 255. The ten bytes of ".trashinfo" leave 245, and
    // byte 245 is the first half of an é, so a cut made by counting bytes alone would split that
    // letter.
    QByteArray name;
    for (int i = 0; i < 127; ++i)
        name += "\xc3\xa9"; // é, two bytes
    name += 'x';
    ASSERT_EQ(name.size(), 255);
    base.write("folder/" + name, "long");

    QByteArray trashedAs;
    ASSERT_EQ(trash(base.pathOf("folder"), name, &trashedAs), 0);
    EXPECT_TRUE(name.startsWith(trashedAs));
    EXPECT_LT(trashedAs.size(), name.size());
    // Half a character decodes to the replacement character and encodes to other bytes, so the
    // round trip holds only for whole ones.
    EXPECT_EQ(QString::fromUtf8(trashedAs).toUtf8(), trashedAs) << "cut inside a character";
    EXPECT_EQ(base.read("data/Trash/files/" + trashedAs), "long");
    // Only the name in the trash is shortened. The path keeps all 255 bytes, so the file can get
    // its full name back.
    EXPECT_EQ(readInfo(homeTrash() + "/info/" + trashedAs + ".trashinfo").path,
              realPath(base.pathOf("folder")) + '/' + name);
}

TEST_F(MediumTrash, ANameThatIsNotThereOrNoBareNameMakesNothing)
{
    base.write("folder/a.jpg", "photo");
    // The last name does reach an existing file. It is refused for its slash, as a name has to lie
    // directly in the folder that was opened.
    for (const auto &[name, error] :
         std::vector<std::pair<QByteArray, int>> { { "missing.jpg", ENOENT },
                                                   { "", EINVAL },
                                                   { ".", EINVAL },
                                                   { "..", EINVAL },
                                                   { "../folder/a.jpg", EINVAL } }) {
        SCOPED_TRACE(name.constData());
        EXPECT_EQ(trash(base.pathOf("folder"), name), error);
    }
    // The data folder is absent as well: the name is judged before a trash is created, so a
    // refused call leaves no empty folders behind.
    EXPECT_EQ(treeOf(base.path()),
              (Snapshot { { "folder", "<folder>" }, { "folder/a.jpg", "photo" } }));
}

// Media of their own: the trash lies on top of the mount.
struct Mount
{
    const char *what;
    ScopedMount::Kind kind;
};

void PrintTo(const Mount &row, std::ostream *out)
{
    *out << row.what;
}

class TopTrash : public MediumTrash, public testing::WithParamInterface<Mount>
{
protected:
    void SetUp() override
    {
        // The order counts: the base class first points the home trash into the fixture, and the
        // mount point has to exist before something is mounted on it.
        MediumTrash::SetUp();
        base.makeFolder("mnt");
        // The two constructors differ: tmpfs is given mount options, the other kind a number and
        // no options.
        mount = GetParam().kind == ScopedMount::Tmpfs
                ? std::make_unique<ScopedMount>(ScopedMount::Tmpfs, base.pathOf("mnt"), "size=4m")
                : std::make_unique<ScopedMount>(GetParam().kind, 64, base.pathOf("mnt"));
    }
    void TearDown() override
    {
        // The mount lies inside the fixture's folder, so it goes before that folder is removed.
        mount.reset();
        MediumTrash::TearDown();
    }
    QByteArray mnt(const QByteArray &below = {}) const
    {
        return below.isEmpty() ? base.pathOf("mnt") : base.pathOf("mnt/" + below);
    }

    // A pointer, because the kind is known only from the parameter and the mount has to end in
    // TearDown(), ahead of the members.
    std::unique_ptr<ScopedMount> mount;
};

TEST_P(TopTrash, TakesTheFileByARename)
{
    if (!mount->isMounted())
        GTEST_SKIP() << mount->failure();
    makeFolders(mnt("DCIM/100"));
    FolderFixture::writeTo(mnt("DCIM/100"), "IMG 1.jpg", "photo");
    const ino_t inode = statOf(mnt("DCIM/100/IMG 1.jpg"))->st_ino;

    QByteArray trashedAs;
    ASSERT_EQ(trash(mnt("DCIM/100"), "IMG 1.jpg", &trashedAs), 0);

    const QByteArray trashFolder = mnt(uidTrash());
    EXPECT_EQ(trashedAs, "IMG 1.jpg");
    EXPECT_EQ(namesIn(mnt("DCIM/100")), QList<QByteArray>());
    EXPECT_EQ(snapshotOf(trashFolder + "/files"), (Snapshot { { "IMG 1.jpg", "photo" } }));
    // The move stays within the medium, so the inode survives. Across file systems a rename is not
    // possible.
    EXPECT_EQ(statOf(trashFolder + "/files/IMG 1.jpg")->st_ino, inode);
    // From the top of the mount, which holds wherever the medium is mounted.
    const TrashInfo info = readInfo(trashFolder + "/info/IMG 1.jpg.trashinfo");
    EXPECT_EQ(info.header, "[Trash Info]");
    EXPECT_EQ(info.path, "DCIM/100/IMG 1.jpg");
    expectValidDate(info.date);
    for (const char *folder : { "", "/files", "/info" })
        expectOwnFolder(trashFolder + folder);
    // Not even an empty home trash may be made on the way to choosing the one on the medium.
    EXPECT_FALSE(statOf(homeTrash())) << "the home trash is on another medium";
}

TEST_P(TopTrash, TakesAFileOnTopOfTheMountAndAFolder)
{
    if (!mount->isMounted())
        GTEST_SKIP() << mount->failure();
    FolderFixture::writeTo(mnt(), "top.txt", "top");
    makeFolders(mnt("DCIM/100"));
    FolderFixture::writeTo(mnt("DCIM/100"), "IMG.jpg", "photo");

    ASSERT_EQ(trash(mnt(), "top.txt"), 0);
    // The first call made the trash and this one uses it again. A folder goes whole, with one info
    // file for itself and none for what it holds.
    ASSERT_EQ(trash(mnt(), "DCIM"), 0);

    EXPECT_EQ(readInfo(mnt(uidTrash() + "/info/top.txt.trashinfo")).path, "top.txt");
    EXPECT_EQ(readInfo(mnt(uidTrash() + "/info/DCIM.trashinfo")).path, "DCIM");
    EXPECT_EQ(treeOf(mnt(uidTrash() + "/files")),
              (Snapshot { { "DCIM", "<folder>" },
                          { "DCIM/100", "<folder>" },
                          { "DCIM/100/IMG.jpg", "photo" },
                          { "top.txt", "top" } }));
}

// The file cannot go (a medium mounted over it); the name taken in info/
// is given back.
TEST_P(TopTrash, AMoveThatFailsTakesItsInfoBack)
{
    if (!mount->isMounted())
        GTEST_SKIP() << mount->failure();
    makeFolders(mnt("busy"));
    // Linux refuses to rename a folder that is a mount point, which makes the move fail even for
    // root. This mount ends with the test's body, before TearDown() releases the one below it.
    const ScopedMount over(ScopedMount::Tmpfs, mnt("busy"), "size=1m");
    if (!over.isMounted())
        GTEST_SKIP() << over.failure();
    FolderFixture::writeTo(mnt("busy"), "inside.txt", "inside");

    // The exact code is left open. What counts is that the call reports failure and the checks
    // below find no trace of it.
    EXPECT_NE(trash(mnt(), "busy"), 0);

    EXPECT_EQ(base.read("mnt/busy/inside.txt"), "inside");
    EXPECT_EQ(namesIn(mnt(uidTrash() + "/info")), QList<QByteArray>());
    EXPECT_EQ(namesIn(mnt(uidTrash() + "/files")), QList<QByteArray>());
}

INSTANTIATE_TEST_SUITE_P(MediumTrash, TopTrash,
                         testing::Values(Mount { "tmpfs", ScopedMount::Tmpfs },
                                         Mount { "ext4", ScopedMount::Ext4 }),
                         [](const auto &info) { return std::string(info.param.what); });

// A trash on a medium that others write to is theirs to plant: the file
// stays, and nothing is made or moved anywhere.
struct Planted
{
    // A row's plant runs once the medium is mounted and its file written, and it builds the trash
    // that the call then meets.
    const char *what;
    // Given the trash's path on the mount and a folder elsewhere.
    std::function<void(const QByteArray &trash, const QByteArray &elsewhere)> plant;
    // The positive errno value that trash() has to return for this row.
    int error;
};

void PrintTo(const Planted &row, std::ostream *out)
{
    *out << row.what;
}

void makeTrashIn(const QByteArray &folder)
{
    // The empty name comes first, since the trash itself has to exist before its two subfolders.
    // An entry already there fails the assertion.
    for (const char *sub : { "", "/files", "/info" })
        ASSERT_EQ(::mkdir((folder + sub).constData(), 0700), 0);
}

void handToAnotherUser(const QByteArray &path)
{
    // Changes the owner of this one entry and not of what lies below it, nor of a link's target.
    // It needs root.
    ASSERT_EQ(::lchown(path.constData(), 65534, 65534), 0) << path.constData();
}

class Refused : public testing::TestWithParam<Planted>
{
};

TEST_P(Refused, LeavesTheFileAndEverythingAroundIt)
{
    // Declared before the mount, so it is destroyed after it: the folder cannot be cleared while
    // the medium is still mounted inside.
    FolderFixture base;
    base.makeFolder("mnt");
    base.makeFolder("elsewhere");
    // Handing a folder to another user needs root as mounting does.
    const ScopedMount mount(ScopedMount::Tmpfs, base.pathOf("mnt"), "size=4m");
    if (!mount.isMounted())
        GTEST_SKIP() << mount.failure();
    // A complete trash, so that a planted link leads to folders that would accept files. Anything
    // written through it shows up in the comparison at the end.
    makeTrashIn(base.pathOf("elsewhere/trash"));
    FolderFixture::writeTo(base.pathOf("mnt"), "IMG.jpg", "photo");
    // A fatal assertion inside a plant leaves only the lambda. This macro ends the test as well,
    // which would otherwise go on with a half-built trash.
    ASSERT_NO_FATAL_FAILURE(
            GetParam().plant(base.pathOf("mnt/" + uidTrash()), base.pathOf("elsewhere/trash")));
    // Taken after planting, so the planted entries belong to the expected state and only what the
    // call itself does can differ.
    const Snapshot onMedium = treeOf(base.pathOf("mnt"));
    const Snapshot elsewhere = treeOf(base.pathOf("elsewhere"));

    // A marker value: on refusal the output has to keep it, so a caller is never told a name in
    // the trash that holds no file.
    QByteArray trashedAs = "untouched";
    EXPECT_EQ(trash(base.pathOf("mnt"), "IMG.jpg", &trashedAs), GetParam().error);

    EXPECT_EQ(trashedAs, "untouched");
    EXPECT_EQ(base.read("mnt/IMG.jpg"), "photo");
    EXPECT_EQ(treeOf(base.pathOf("mnt")), onMedium);
    EXPECT_EQ(treeOf(base.pathOf("elsewhere")), elsewhere);
}

INSTANTIATE_TEST_SUITE_P(
        MediumTrash, Refused,
        testing::Values(Planted { "trash_a_link_to_elsewhere",
                                  [](const QByteArray &trash, const QByteArray &elsewhere) {
                                      ASSERT_EQ(::symlink(elsewhere.constData(), trash.constData()),
                                                0);
                                  },
                                  ELOOP },
                        Planted { "files_a_link_to_elsewhere",
                                  [](const QByteArray &trash, const QByteArray &elsewhere) {
                                      // The trash itself is a proper folder of this user. Only the
                                      // link one level down is wrong, so checking the top alone
                                      // would not do.
                                      ASSERT_EQ(::mkdir(trash.constData(), 0700), 0);
                                      ASSERT_EQ(::symlink((elsewhere + "/files").constData(),
                                                          (trash + "/files").constData()),
                                                0);
                                  },
                                  ELOOP },
                        Planted { "info_a_link_to_elsewhere_files_missing",
                                  [](const QByteArray &trash, const QByteArray &elsewhere) {
                                      // With files/ missing too, the unchanged tree asks for more
                                      // than the refusal: files/ must not have been created before
                                      // the link at info/ was noticed.
                                      ASSERT_EQ(::mkdir(trash.constData(), 0700), 0);
                                      ASSERT_EQ(::symlink((elsewhere + "/info").constData(),
                                                          (trash + "/info").constData()),
                                                0);
                                  },
                                  ELOOP },
                        Planted { "trash_a_file",
                                  [](const QByteArray &trash, const QByteArray &) {
                                      // writeTo() takes folder and name apart, so the path is
                                      // split at its last slash: "mnt/.Trash-0" becomes "mnt" and
                                      // ".Trash-0".
                                      FolderFixture::writeTo(trash.left(trash.lastIndexOf('/')),
                                                             trash.mid(trash.lastIndexOf('/') + 1),
                                                             "not a folder");
                                  },
                                  ENOTDIR },
                        Planted { "trash_of_another_user",
                                  [](const QByteArray &trash, const QByteArray &) {
                                      makeTrashIn(trash);
                                      // Only the top changes hands. files/ and info/ still belong
                                      // to this user, so their owner says nothing about who
                                      // controls the trash.
                                      handToAnotherUser(trash);
                                  },
                                  EPERM },
                        Planted { "info_of_another_user",
                                  [](const QByteArray &trash, const QByteArray &) {
                                      makeTrashIn(trash);
                                      // The reverse of the row above: the top and files/ are the
                                      // user's own, and info/ alone has to be enough for a
                                      // refusal.
                                      handToAnotherUser(trash + "/info");
                                  },
                                  EPERM }),
        [](const auto &info) { return std::string(info.param.what); });

} // namespace
