// Putting right what batches left, on real mounts: batches killed at chosen
// calls on media that move files by hard links or claims, what a batch of
// another machine leaves on a share, a card that comes back under another
// mount point, and journals planted through symbolic links. Each test
// mounts its media and unmounts them at its end; where mounting is not
// possible it skips and says why. Journals, the user's data and home lie in
// the test's own folder.

#include "batch.h"
#include "batchjournal.h"
#include "folderfixture.h"
#include "hookedoperations.h"
#include "leftovers.h"
#include "medium.h"
#include "posixfileoperations.h"
#include "scopedmount.h"
#include "userfolders.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QScopeGuard>

#include <algorithm>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

using Snapshot = std::map<QByteArray, QByteArray>;
using C = HookedOperations;

// What a medium showed, for the record of which medium does what.
void seen(const QString &what)
{
    testing::Test::RecordProperty("seen", what.toStdString());
    std::printf("[   seen   ] %s\n", what.toUtf8().constData());
}

void write(const QByteArray &folder, const QByteArray &name, const QByteArray &content)
{
    FolderFixture::writeTo(folder, name, content);
}

QByteArray readAll(const QByteArray &path)
{
    QFile file(QFile::decodeName(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

QByteArray randomBytes(qint64 size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(seed);
    generator.fillRange(reinterpret_cast<quint32 *>(bytes.data()), size / 4);
    return bytes;
}

std::optional<struct stat> statOf(const QByteArray &path)
{
    struct stat found;
    if (::lstat(path.constData(), &found) != 0)
        return std::nullopt;
    return found;
}

// Every entry below root by its path from there, hidden ones, folders and
// links included (links are not followed), but for the skipped paths: what
// is compared to find that nothing outside a test's folder changed.
Snapshot treeOf(const QByteArray &root, const QList<QByteArray> &skipped = {},
                const QByteArray &below = {})
{
    Snapshot tree;
    const QByteArray folder = below.isEmpty() ? root : root + '/' + below;
    for (const auto &[name, content] : snapshotOf(folder)) {
        const QByteArray path = below.isEmpty() ? name : below + '/' + name;
        if (skipped.contains(path))
            continue;
        tree[path] = content;
        const std::optional<struct stat> found = statOf(root + '/' + path);
        if (found && S_ISDIR(found->st_mode))
            tree.merge(treeOf(root, skipped, path));
    }
    return tree;
}

void emptyFolder(const QByteArray &folder)
{
    for (const QByteArray &name : namesIn(folder))
        ::unlink((folder + '/' + name).constData());
    waitForTheDriversHiddenNames(folder);
}

QByteArray renamed(const QByteArray &name, const char *search, const char *replacement)
{
    return QString::fromUtf8(name)
            .replace(QString::fromUtf8(search), QString::fromUtf8(replacement))
            .toUtf8();
}

// One medium for one test, with an empty folder "work" at its top.
class TestMedium
{
public:
    // ntfs-3g, sftp-ext4, exfat-fuse or tmpfs, mounted at base/mountName.
    TestMedium(const FolderFixture &base, const QString &name, const QByteArray &mountName)
        : m_base(base)
    {
        using K = ScopedMount::Kind;
        m_top = mountAt(mountName);
        if (name == u"ntfs-3g") {
            m_mounts.push_back(std::make_unique<ScopedMount>(K::Ntfs, 64, m_top));
        } else if (name == u"exfat-fuse") {
            m_mounts.push_back(std::make_unique<ScopedMount>(K::Exfat, 64, m_top));
        } else if (name == u"tmpfs") {
            m_mounts.push_back(std::make_unique<ScopedMount>(K::Tmpfs, m_top, "size=16m"));
        } else if (name == u"sftp-ext4") {
            m_served = mountAt("served");
            m_mounts.push_back(std::make_unique<ScopedMount>(K::Ext4, 64, m_served));
            if (m_mounts.back()->isMounted())
                m_mounts.push_back(
                        std::make_unique<ScopedMount>(K::Sftp, m_top, QByteArray(), m_served));
        } else {
            m_failure = "no such medium: " + name.toStdString();
            return;
        }
        if (!m_mounts.back()->isMounted()) {
            m_failure = name.toStdString() + ": " + m_mounts.back()->failure();
            return;
        }
        if (::mkdir(folder().constData(), 0755) != 0)
            m_failure = "cannot make a folder on the medium";
    }
    ~TestMedium()
    {
        while (!m_mounts.empty())
            m_mounts.pop_back(); // the last one mounted goes first
    }
    TestMedium(const TestMedium &) = delete;
    TestMedium &operator=(const TestMedium &) = delete;

    bool isReady() const { return m_failure.empty(); }
    const std::string &failure() const { return m_failure; }
    // The top of the mount, where the test reaches it.
    QByteArray top() const { return m_top; }
    QByteArray folder() const { return m_top + "/work"; }
    // For a share, its top on the server's own disk.
    QByteArray served() const { return m_served; }
    ScopedMount &mount() { return *m_mounts.back(); }

private:
    QByteArray mountAt(const QByteArray &name) const
    {
        const QByteArray path = m_base.pathOf(name);
        ::mkdir(path.constData(), 0755);
        return path;
    }

    const FolderFixture &m_base;
    std::vector<std::unique_ptr<ScopedMount>> m_mounts;
    QByteArray m_top;
    QByteArray m_served;
    std::string m_failure;
};

BatchRequest requestFor(const QByteArray &folder, BatchAction action, const char *search,
                        const char *replacement)
{
    BatchRequest request;
    request.folder = QFile::decodeName(folder);
    request.action = action;
    request.searchText = QString::fromUtf8(search);
    request.replacementText = QString::fromUtf8(replacement);
    for (const QByteArray &name : namesIn(folder))
        if (!name.startsWith('.'))
            request.names.append(name);
    return request;
}

// Where a batch is killed: right before the first call (of the given kind,
// or of any kind) that follows its nth call of a kind.
struct KillPoint
{
    C::Call after;
    int nth;
    std::optional<C::Call> before;
};

// Runs the batch through the real file operations in a process of its own,
// killed at the point; true where it was killed there.
bool killedAt(const BatchRequest &request, const KillPoint &point)
{
    const pid_t child = ::fork();
    if (child < 0)
        return false;
    if (child == 0) {
        HookedOperations operations;
        int made = 0;
        bool armed = false;
        operations.hook = [&](C::Call call, const QByteArray &, const QByteArray &) {
            if (armed && (!point.before || call == *point.before))
                ::raise(SIGKILL);
            if (call == point.after && ++made == point.nth)
                armed = true;
            return 0;
        };
        runBatch(request, operations);
        ::_exit(0);
    }
    int status = 0;
    return ::waitpid(child, &status, 0) == child && WIFSIGNALED(status)
            && WTERMSIG(status) == SIGKILL;
}

// Four photos of distinct content, in the folder's byte order.
Snapshot fourPhotos()
{
    Snapshot photos;
    for (int i = 1; i <= 4; ++i)
        photos["img_000" + QByteArray::number(i) + ".jpg"] = "photo " + QByteArray::number(i);
    return photos;
}

void fill(const QByteArray &folder, const Snapshot &files)
{
    for (const auto &[name, content] : files)
        write(folder, name, content);
}

QList<std::pair<QByteArray, QByteArray>> pairs(const QByteArray &from, const QByteArray &to)
{
    return { { from, to } };
}

// A kill between the link of a file's new name and the unlink of its old
// one, on media that move files so.
struct LinkCut
{
    const char *medium;
    const char *search;
    const char *replacement;
};

void PrintTo(const LinkCut &cut, std::ostream *out)
{
    *out << cut.medium << ' ' << cut.search << " -> " << cut.replacement;
}

class LinkCutShortRecovery : public testing::TestWithParam<LinkCut>
{
};

// What of a test's own folder is looked at otherwise: the media, their
// images, and the journals.
const QList<QByteArray> imagesAndState { "mnt", "mnt.img", "served", "served.img", "state" };

TEST_P(LinkCutShortRecovery, EachFileEndsUnderOneNameOrThePairIsTold)
{
    const LinkCut &cut = GetParam();
    FolderFixture base;
    const UserFolders user(base);
    TestMedium medium(base, QString::fromUtf8(cut.medium), "mnt");
    if (!medium.isReady())
        GTEST_SKIP() << medium.failure();
    const QByteArray folder = medium.folder();
    // Shares make inode numbers up per path: there both names stay.
    const bool share = !medium.served().isEmpty();
    const Snapshot photos = fourPhotos();

    for (int nth = 1; nth <= int(photos.size()); ++nth) {
        SCOPED_TRACE("killed before the unlink that follows link " + std::to_string(nth));
        emptyFolder(folder);
        emptyFolder(user.journals());
        fill(folder, photos);
        const Snapshot outside = treeOf(medium.top(), { "work" });
        const Snapshot outsideOfUser = treeOf(base.path(), imagesAndState);
        const BatchRequest request
                = requestFor(folder, BatchAction::Rename, cut.search, cut.replacement);
        ASSERT_TRUE(killedAt(request, { C::Link, nth, C::Unlink }));
        waitForTheDriversHiddenNames(folder);

        // Cut where meant: the files before under their new names, the nth
        // under both, the others under their old ones; one journal.
        Snapshot cutShort;
        QByteArray oldName, newName;
        int i = 0;
        for (const auto &[name, content] : photos) {
            ++i;
            const QByteArray moved = renamed(name, cut.search, cut.replacement);
            if (i <= nth)
                cutShort[moved] = content;
            if (i >= nth)
                cutShort[name] = content;
            if (i == nth) {
                oldName = name;
                newName = moved;
            }
        }
        ASSERT_EQ(snapshotOf(folder), cutShort);
        ASSERT_EQ(user.journalNames().size(), 1);

        PosixFileOperations operations;
        const LeftoversReport report = putLeftoversRightIn(operations, folder);
        waitForTheDriversHiddenNames(folder);
        const Snapshot after = snapshotOf(folder);
        EXPECT_FALSE(report.folderBusy);
        EXPECT_TRUE(report.awaitingWord.isEmpty());
        if (!share) {
            Snapshot expected = cutShort;
            expected.erase(oldName);
            EXPECT_EQ(after, expected);
            EXPECT_EQ(report.putRight, 1);
            EXPECT_TRUE(report.underTwoNames.isEmpty());
            EXPECT_TRUE(user.journalNames().isEmpty());
            for (const auto &[name, content] : after) {
                const std::optional<struct stat> found = statOf(folder + '/' + name);
                ASSERT_TRUE(found) << name.constData();
                EXPECT_EQ(found->st_nlink, 1u) << name.constData() << " is under two names";
            }
        } else {
            EXPECT_EQ(after, cutShort);
            EXPECT_EQ(report.putRight, 0);
            EXPECT_EQ(report.underTwoNames, pairs(oldName, newName));
            EXPECT_EQ(user.journalNames().size(), 1) << "kept, to be told at each opening";
            // On the server both names are one file: nothing was copied.
            const std::optional<struct stat> old = statOf(medium.served() + "/work/" + oldName);
            const std::optional<struct stat> linked = statOf(medium.served() + "/work/" + newName);
            ASSERT_TRUE(old && linked);
            EXPECT_EQ(old->st_ino, linked->st_ino);
            EXPECT_EQ(old->st_nlink, 2u);
            EXPECT_EQ(snapshotOf(medium.served() + "/work"), cutShort);
        }
        if (nth == 1)
            seen(QString::fromUtf8(cut.medium) + u": "_s + QString::fromUtf8(cut.replacement)
                 + u": after the cut, "_s + QString::number(after.size()) + u" names, "_s
                 + QString::number(user.journalNames().size()) + u" journal(s) left"_s);

        // Opened again, the folder stays as it is.
        const LeftoversReport again = putLeftoversRightIn(operations, folder);
        waitForTheDriversHiddenNames(folder);
        EXPECT_EQ(snapshotOf(folder), after);
        EXPECT_EQ(again.putRight, 0);
        EXPECT_EQ(again.underTwoNames,
                  share ? pairs(oldName, newName) : decltype(pairs(oldName, newName)) {});
        EXPECT_EQ(treeOf(medium.top(), { "work" }), outside);
        EXPECT_EQ(treeOf(base.path(), imagesAndState), outsideOfUser);
    }
}

std::string linkCutName(const testing::TestParamInfo<LinkCut> &info)
{
    QString name = QString::fromUtf8(info.param.medium) + u'_'
            + (QByteArray(info.param.search).toLower()
                               == QByteArray(info.param.replacement).toLower()
                       ? u"case_only"_s
                       : u"rename"_s);
    name.replace(u'-', u'_');
    return name.toStdString();
}

// ntfs-3g tells case apart: a new spelling is moved by link too.
INSTANTIATE_TEST_SUITE_P(Media, LinkCutShortRecovery,
                         testing::Values(LinkCut { "ntfs-3g", "img", "pic" },
                                         LinkCut { "ntfs-3g", "img", "IMG" },
                                         LinkCut { "sftp-ext4", "img", "pic" },
                                         LinkCut { "sftp-ext4", "img", "IMG" }),
                         linkCutName);

// A boot of this machine other than the running one.
QByteArray anotherBoot()
{
    QByteArray boot = PosixFileOperations().bootTag();
    if (boot.size() != 8)
        return {};
    boot[0] = boot[0] == '0' ? '1' : '0';
    return boot;
}

TEST(SharedFolderRecovery, WhatAnotherMachineLeftWaitsForTheUsersWord)
{
    FolderFixture base;
    const UserFolders user(base);
    TestMedium medium(base, u"sftp-ext4"_s, "mnt");
    if (!medium.isReady())
        GTEST_SKIP() << medium.failure();
    const QByteArray other = anotherBoot();
    if (other.isEmpty())
        GTEST_SKIP() << "this machine tells no boot id";
    const QByteArray folder = medium.folder();
    const QByteArray served = medium.served() + "/work";
    const QByteArray moving = ".photo.jpg.velnix-" + other + "-4242-0";
    const QByteArray part = ".copy.bin.velnix-" + other + "-4242-1.part";
    write(folder, "memo_a.txt", "a");
    write(folder, "memo_b.txt", "b");
    write(folder, moving, "the photo");
    // The other machine is still writing its copy.
    QByteArray copied = randomBytes(1 << 20, 7);
    int writer = ::open((folder + '/' + part).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                        0644);
    ASSERT_GE(writer, 0);
    // Closed before the share is unmounted, also when the test fails.
    const auto closeWriter = qScopeGuard([&writer] {
        if (writer >= 0)
            ::close(writer);
    });
    ASSERT_EQ(::write(writer, copied.constData(), copied.size()), copied.size());
    const std::optional<struct stat> movingBefore = statOf(served + '/' + moving);
    const std::optional<struct stat> partBefore = statOf(served + '/' + part);
    ASSERT_TRUE(movingBefore && partBefore);
    const Snapshot outside = treeOf(medium.served(), { "work" });
    const Snapshot outsideOfUser = treeOf(base.path(), imagesAndState);

    PosixFileOperations operations;
    const LeftoversReport report = putLeftoversRightIn(operations, folder);
    QList<QByteArray> awaiting = report.awaitingWord;
    std::sort(awaiting.begin(), awaiting.end());
    EXPECT_EQ(awaiting, (QList<QByteArray> { part, moving }));
    EXPECT_EQ(report.putRight, 0);
    // A batch on the folder leaves them alone too.
    const BatchResult result
            = runBatch(requestFor(folder, BatchAction::Rename, "memo", "note"), operations);
    ASSERT_EQ(result.files.size(), 2);
    EXPECT_EQ(result.files[0].fate, FileFate::Done);
    EXPECT_EQ(result.files[1].fate, FileFate::Done);
    const QByteArray more = randomBytes(64 << 10, 8);
    EXPECT_EQ(::write(writer, more.constData(), more.size()), more.size());
    EXPECT_EQ(::close(std::exchange(writer, -1)), 0);
    copied += more;

    const Snapshot untouched {
        { "note_a.txt", "a" }, { "note_b.txt", "b" }, { moving, "the photo" }, { part, copied }
    };
    EXPECT_EQ(snapshotOf(folder), untouched);
    EXPECT_EQ(snapshotOf(served), untouched);
    const std::optional<struct stat> movingAfter = statOf(served + '/' + moving);
    const std::optional<struct stat> partAfter = statOf(served + '/' + part);
    ASSERT_TRUE(movingAfter && partAfter);
    EXPECT_EQ(movingAfter->st_ino, movingBefore->st_ino);
    EXPECT_EQ(partAfter->st_ino, partBefore->st_ino);
    EXPECT_EQ(treeOf(medium.served(), { "work" }), outside);

    // The user says so: the photo comes back, the copy goes to the trash.
    LeftoversRequest saidSo;
    saidSo.userSaidSo = true;
    const LeftoversReport told = putLeftoversRightIn(operations, folder, saidSo);
    EXPECT_TRUE(told.awaitingWord.isEmpty());
    const QByteArray trash = ".Trash-" + QByteArray::number(::geteuid());
    const QByteArray trashed = medium.served() + '/' + trash + "/files/" + part;
    const bool inTrash = statOf(trashed).has_value();
    Snapshot expected { { "note_a.txt", "a" },
                        { "note_b.txt", "b" },
                        { "photo.jpg", "the photo" } };
    if (inTrash) {
        EXPECT_EQ(told.putRight, 2);
        EXPECT_TRUE(readAll(trashed) == copied) << "the copy in the trash is not the one written";
        EXPECT_TRUE(readAll(medium.top() + '/' + trash + "/files/" + part) == copied);
        const QByteArray info
                = readAll(medium.served() + '/' + trash + "/info/" + part + ".trashinfo");
        EXPECT_TRUE(info.contains("\nPath=work/" + part.toPercentEncoding("/") + '\n'))
                << info.constData();
    } else {
        // Where the share takes no trash, the copy stays.
        expected[part] = copied;
        seen(u"sftp-ext4: no trash on the share"_s);
    }
    EXPECT_EQ(snapshotOf(folder), expected);
    EXPECT_EQ(snapshotOf(served), expected);
    EXPECT_EQ(treeOf(medium.served(), { "work", trash }), outside);
    EXPECT_EQ(treeOf(base.path(), imagesAndState), outsideOfUser);
    EXPECT_TRUE(user.journalNames().isEmpty());
}

// Whether the device manager lists the device by its file system's UUID.
bool listedByUuid(const QByteArray &device)
{
    const QString target = QFileInfo(QFile::decodeName(device)).canonicalFilePath();
    const QDir byUuid(u"/dev/disk/by-uuid"_s);
    const QFileInfoList links = byUuid.entryInfoList(QDir::System | QDir::NoDotAndDotDot);
    return std::any_of(links.begin(), links.end(),
                       [&](const QFileInfo &link) { return link.canonicalFilePath() == target; });
}

FileIdentity identityOf(const QByteArray &path)
{
    const std::optional<struct stat> found = statOf(path);
    if (!found)
        return {};
    return { found->st_dev, found->st_ino, found->st_mode & S_IFMT, found->st_size,
             found->st_mtim };
}

// What the journal noted of each step's file, and what is there now: a
// failure tells which of them differ.
std::string notedAndFound(const QByteArray &journal, const QByteArray &folder)
{
    const auto said = [](const FileIdentity &file) {
        return std::to_string(file.device) + ':' + std::to_string(file.inode) + " size "
                + std::to_string(file.size) + " mtime " + std::to_string(file.modified.tv_sec) + '.'
                + std::to_string(file.modified.tv_nsec);
    };
    const std::optional<BatchJournal::Content> content = BatchJournal::decode(journal);
    if (!content)
        return "the journal cannot be read";
    std::string text;
    for (const PendingStep &step : content->steps) {
        const QByteArray name = step.hidden.isEmpty() ? step.to : step.hidden;
        text += std::string(1, char(step.kind)) + ' ' + name.toStdString() + ": noted "
                + said(step.made) + ", found " + said(identityOf(folder + '/' + name)) + '\n';
    }
    return text;
}

// A card whose batch was killed, opened again after it came back.
struct Reopening
{
    const char *what;
    BatchAction action;
    KillPoint kill;
    enum { Still, SameDevice, FreshDevice } remount;
    const char *mountPoint;
    bool throughLink;
    // Where the card is found neither by its device nor by its path, its
    // journal is another folder's.
    bool found;
};

void PrintTo(const Reopening &reopening, std::ostream *out)
{
    *out << reopening.what;
}

class RemountedCardRecovery : public testing::TestWithParam<Reopening>
{
};

TEST_P(RemountedCardRecovery, WhatTheKilledBatchLeftIsPutRightWhereTheCardIsKnown)
{
    const Reopening &reopening = GetParam();
    FolderFixture base;
    const UserFolders user(base);
    TestMedium card(base, u"exfat-fuse"_s, "CARD");
    if (!card.isReady())
        GTEST_SKIP() << card.failure();
    base.makeFolder("CARD1");
    const Snapshot photos = fourPhotos();
    fill(card.folder(), photos);

    // The batch is cut short at the second file.
    ASSERT_TRUE(
            killedAt(requestFor(card.folder(), reopening.action, "img", "pic"), reopening.kill));
    waitForTheDriversHiddenNames(card.folder());
    const Snapshot cutShort = snapshotOf(card.folder());
    Snapshot putRight = photos;
    if (reopening.action == BatchAction::Rename) {
        putRight.erase("img_0001.jpg");
        putRight["pic_0001.jpg"] = "photo 1";
        Snapshot withClaim = putRight;
        withClaim["pic_0002.jpg"] = "";
        ASSERT_EQ(cutShort, withClaim) << "no empty claim beside the second file";
    } else {
        // Copies are named a group at a time: the first copy, written
        // whole, waited hidden for the group's data to reach the card.
        ASSERT_EQ(cutShort.size(), photos.size() + 2);
        for (const QByteArray copy : { ".pic_0001.jpg.velnix-", ".pic_0002.jpg.velnix-" })
            EXPECT_TRUE(std::any_of(cutShort.begin(), cutShort.end(), [&](const auto &entry) {
                return entry.first.startsWith(copy) && entry.first.endsWith(".part");
            })) << copy.constData();
    }
    const int leftovers = reopening.action == BatchAction::Rename ? 1 : 2;
    const QList<QByteArray> journals = user.journalNames();
    ASSERT_EQ(journals.size(), 1);
    const QByteArray journal = readAll(user.journals() + '/' + journals[0]);

    const QByteArray mountPoint = base.pathOf(reopening.mountPoint);
    if (reopening.remount != Reopening::Still) {
        ASSERT_TRUE(card.mount().mountAgain(ScopedMount::Exfat, mountPoint,
                                            reopening.remount == Reopening::FreshDevice))
                << card.mount().failure();
    }
    QByteArray folder = mountPoint + "/work";
    ASSERT_EQ(snapshotOf(folder), cutShort) << "the card came back otherwise";
    if (reopening.throughLink) {
        ASSERT_EQ(::symlink(folder.constData(), base.pathOf("card-link").constData()), 0);
        folder = base.pathOf("card-link");
    }
    const Snapshot outside = treeOf(mountPoint, { "work" });
    const Snapshot outsideOfUser = treeOf(base.path(), { "CARD", "CARD1", "CARD.img", "state" });

    const std::string steps = notedAndFound(journal, folder);
    PosixFileOperations operations;
    const LeftoversReport report = putLeftoversRightIn(operations, folder);
    waitForTheDriversHiddenNames(folder);
    // This machine has no /dev/disk/by-uuid; where it has, a card on a fresh
    // device is known by its UUID.
    const bool found = reopening.found
            || (reopening.remount == Reopening::FreshDevice && listedByUuid(card.mount().device()));
    if (found) {
        EXPECT_EQ(snapshotOf(folder), putRight) << steps;
        EXPECT_EQ(report.putRight, leftovers);
        EXPECT_TRUE(user.journalNames().isEmpty());
    } else {
        // Known by neither device nor path, the card is another folder:
        // its leftover and its journal stay, and nothing else is touched.
        EXPECT_EQ(snapshotOf(folder), cutShort);
        EXPECT_EQ(report.putRight, 0);
        EXPECT_EQ(user.journalNames(), journals);
        EXPECT_TRUE(readAll(user.journals() + '/' + journals[0]) == journal);
    }
    EXPECT_TRUE(report.awaitingWord.isEmpty());
    EXPECT_TRUE(report.underTwoNames.isEmpty());
    EXPECT_EQ(treeOf(mountPoint, { "work" }), outside);
    EXPECT_EQ(treeOf(base.path(), { "CARD", "CARD1", "CARD.img", "state" }), outsideOfUser);
    seen(QString::fromUtf8(reopening.what) + u": on "_s
         + QString::fromLocal8Bit(card.mount().device()) + u": "_s
         + QString::number(report.putRight) + u" put right, "_s
         + QString::number(user.journalNames().size()) + u" journal(s) left"_s);
}

const KillPoint afterTheSecondClaim { C::Claim, 2, std::nullopt };
// The claim is noted as made, with its identity on this mount.
const KillPoint beforeTheSecondRenameOntoItsClaim { C::Claim, 2, C::RenameReplacing };
const KillPoint afterTheSecondPartIsMade { C::CreateNamed, 2, std::nullopt };

INSTANTIATE_TEST_SUITE_P(
        Media, RemountedCardRecovery,
        testing::Values(
                Reopening { "claim_same_device_CARD1", BatchAction::Rename, afterTheSecondClaim,
                            Reopening::SameDevice, "CARD1", false, true },
                Reopening { "noted_claim_same_device_CARD1", BatchAction::Rename,
                            beforeTheSecondRenameOntoItsClaim, Reopening::SameDevice, "CARD1",
                            false, true },
                Reopening { "part_same_device_CARD1", BatchAction::Copy, afterTheSecondPartIsMade,
                            Reopening::SameDevice, "CARD1", false, true },
                Reopening { "claim_same_device_CARD1_through_link", BatchAction::Rename,
                            afterTheSecondClaim, Reopening::SameDevice, "CARD1", true, true },
                Reopening { "noted_claim_through_link", BatchAction::Rename,
                            beforeTheSecondRenameOntoItsClaim, Reopening::Still, "CARD", true,
                            true },
                Reopening { "claim_through_link", BatchAction::Rename, afterTheSecondClaim,
                            Reopening::Still, "CARD", true, true },
                Reopening { "part_through_link", BatchAction::Copy, afterTheSecondPartIsMade,
                            Reopening::Still, "CARD", true, true },
                // A card put back in, known by its path.
                Reopening { "claim_fresh_device_CARD", BatchAction::Rename, afterTheSecondClaim,
                            Reopening::FreshDevice, "CARD", false, true },
                Reopening { "noted_claim_fresh_device_CARD", BatchAction::Rename,
                            beforeTheSecondRenameOntoItsClaim, Reopening::FreshDevice, "CARD",
                            false, true },
                Reopening { "claim_fresh_device_CARD1", BatchAction::Rename, afterTheSecondClaim,
                            Reopening::FreshDevice, "CARD1", false, false },
                Reopening { "part_fresh_device_CARD1", BatchAction::Copy, afterTheSecondPartIsMade,
                            Reopening::FreshDevice, "CARD1", false, false }),
        [](const testing::TestParamInfo<Reopening> &info) { return info.param.what; });

// Journals planted for the user through a symbolic link, in a folder that
// anyone may have written: well-formed, of this boot, naming the test's
// folder, and never acted on. The same journal in the journal folder itself
// is acted on, which shows that it would be.
struct PlantedJournal
{
    const char *what;
    enum { StateFolderLinked, JournalFolderLinked, JournalLinked, NotLinked } planted;
};

void PrintTo(const PlantedJournal &planted, std::ostream *out)
{
    *out << planted.what;
}

class PlantedJournalRecovery : public testing::TestWithParam<PlantedJournal>
{
};

TEST_P(PlantedJournalRecovery, IsActedOnOnlyInTheJournalFolderItself)
{
    const PlantedJournal &planted = GetParam();
    FolderFixture base;
    const UserFolders user(base);
    TestMedium medium(base, u"tmpfs"_s, "mnt");
    if (!medium.isReady())
        GTEST_SKIP() << medium.failure();
    const QByteArray folder = medium.folder();
    PosixFileOperations operations;
    const QByteArray boot = operations.bootTag();
    const QByteArray moving = ".b.jpg.velnix-" + boot + "-4242-0";
    const QByteArray part = ".d.jpg.velnix-" + boot + "-4242-1.part";
    write(folder, "photo.jpg", "photo");
    ASSERT_EQ(::link((folder + "/photo.jpg").constData(), (folder + "/photo-2.jpg").constData()),
              0);
    write(folder, "a.jpg", "a");
    write(folder, "empty.jpg", "");
    write(folder, moving, "b");
    write(folder, part, "partial");
    write(folder, "note.txt", "note");
    const Snapshot before = snapshotOf(folder);

    const int opened = operations.openFolder(folder);
    ASSERT_GE(opened, 0);
    const FolderPlace place = operations.placeOf(opened);
    operations.closeFolder(opened);
    const BatchJournal::Content content {
        place.key,
        place.path,
        boot,
        { { LeftoverKind::Link, "photo.jpg", "photo-2.jpg", {}, identityOf(folder + "/photo.jpg") },
          { LeftoverKind::Claim, "a.jpg", "empty.jpg", {}, identityOf(folder + "/empty.jpg") },
          { LeftoverKind::Moving, "b.jpg", "c.jpg", moving, {} },
          { LeftoverKind::Part, {}, "d.jpg", part, identityOf(folder + '/' + part) } }
    };
    ASSERT_TRUE(BatchJournal::whyUntrusted(content).isEmpty());
    const QByteArray journal = BatchJournal::encode(content);
    const QByteArray name = "1700000000-0-4242.journal";

    // The state folder is real up to velnix/; what is planted lies beside it.
    const QByteArray velnix = user.state() + "/velnix";
    ASSERT_TRUE(QDir().mkpath(QFile::decodeName(user.state())));
    base.makeFolder("planted");
    const QByteArray elsewhere = base.pathOf("planted");
    QByteArray linkTarget, link;
    switch (planted.planted) {
    case PlantedJournal::StateFolderLinked:
        ASSERT_EQ(::mkdir((elsewhere + "/batches").constData(), 0700), 0);
        write(elsewhere + "/batches", name, journal);
        linkTarget = elsewhere;
        link = velnix;
        break;
    case PlantedJournal::JournalFolderLinked:
        ASSERT_EQ(::mkdir(velnix.constData(), 0700), 0);
        write(elsewhere, name, journal);
        linkTarget = elsewhere;
        link = user.journals();
        break;
    case PlantedJournal::JournalLinked:
        ASSERT_EQ(::mkdir(velnix.constData(), 0700), 0);
        ASSERT_EQ(::mkdir(user.journals().constData(), 0700), 0);
        write(elsewhere, name, journal);
        linkTarget = elsewhere + '/' + name;
        link = user.journals() + '/' + name;
        break;
    case PlantedJournal::NotLinked:
        ASSERT_EQ(::mkdir(velnix.constData(), 0700), 0);
        ASSERT_EQ(::mkdir(user.journals().constData(), 0700), 0);
        write(user.journals(), name, journal);
        break;
    }
    if (!link.isEmpty()) {
        ASSERT_EQ(::symlink(linkTarget.constData(), link.constData()), 0) << link.constData();
    }
    const Snapshot outside = treeOf(base.path(), { "mnt" });

    const LeftoversReport report = putLeftoversRightIn(operations, folder);
    // As a batch on the folder first puts its leftovers right.
    const BatchRequest asked = requestFor(folder, BatchAction::Rename, "note", "memo");
    const BatchResult result = runBatch(asked, operations);
    const qsizetype note = asked.names.indexOf("note.txt");
    ASSERT_GE(note, 0);
    EXPECT_EQ(result.files.value(note).fate, FileFate::Done);

    Snapshot expected = before;
    expected.erase("note.txt");
    expected["memo.txt"] = "note";
    if (planted.planted == PlantedJournal::NotLinked) {
        EXPECT_EQ(report.putRight, 4);
        expected.erase("photo.jpg");
        expected.erase("empty.jpg");
        expected.erase(moving);
        expected.erase(part);
        expected["b.jpg"] = "b";
        EXPECT_EQ(snapshotOf(folder), expected);
        EXPECT_TRUE(user.journalNames().isEmpty());
        return;
    }
    EXPECT_EQ(report.putRight, 0);
    EXPECT_TRUE(report.awaitingWord.isEmpty());
    EXPECT_EQ(snapshotOf(folder), expected);
    const std::optional<struct stat> photo = statOf(folder + "/photo.jpg");
    ASSERT_TRUE(photo);
    EXPECT_EQ(photo->st_nlink, 2u);
    // Neither removed nor set aside nor rewritten, nor anything made there.
    EXPECT_EQ(treeOf(base.path(), { "mnt" }), outside);
}

INSTANTIATE_TEST_SUITE_P(
        Media, PlantedJournalRecovery,
        testing::Values(
                PlantedJournal { "state_folder_linked", PlantedJournal::StateFolderLinked },
                PlantedJournal { "journal_folder_linked", PlantedJournal::JournalFolderLinked },
                PlantedJournal { "journal_linked", PlantedJournal::JournalLinked },
                PlantedJournal { "in_the_journal_folder_itself", PlantedJournal::NotLinked }),
        [](const testing::TestParamInfo<PlantedJournal> &info) { return info.param.what; });

} // namespace
