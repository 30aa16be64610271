#include "filedescriptor.h"
#include "filelistmodel.h"
#include "filenametable.h"
#include "folderfixture.h"
#include "folderlisting.h"
#include "folderwatch.h"
#include "posixfileoperations.h"
#include "scopedmount.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QCoreApplication>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

constexpr int patienceMs = 5000;

// A listing of its own, with the system's file operations.
class Listing : public FolderListing
{
public:
    Listing() : FolderListing(std::make_shared<PosixFileOperations>()) { }

    // Opens a folder and waits until it has been read.
    void open(const QByteArray &path)
    {
        setPath(QFile::decodeName(path));
        waitForRead();
    }
    void waitForRead()
    {
        EXPECT_TRUE(QTest::qWaitFor([this] { return !isReading(); }, patienceMs))
                << "the read never ended";
    }
    QList<QByteArray> listed()
    {
        waitForRead();
        QList<QByteArray> names;
        for (qsizetype i = 0; i < count(); ++i)
            names.append(fileName(i));
        return names;
    }
};

TEST(FolderListing, ListsFilesAndLinksToFilesOnly)
{
    FolderFixture folder;
    folder.write("b.txt");
    folder.write("a.txt");
    folder.write(".hidden");
    folder.makeFolder("folder");
    ::symlink("a.txt", folder.pathOf("link-to-file").constData());
    ::symlink("folder", folder.pathOf("link-to-folder").constData());
    ::symlink("nowhere", folder.pathOf("dangling").constData());
    folder.write("caf\xe9.txt"); // not UTF-8

    Listing list;
    list.open(folder.path());
    EXPECT_EQ(list.listed(),
              (QList<QByteArray> { "a.txt", "b.txt", "caf\xe9.txt", "link-to-file" }));
    EXPECT_EQ(list.model()->index(2, 0).data().toString(), u"caf\\xE9.txt"_s)
            << "its odd byte shown as such, kept as its bytes";
}

TEST(FolderListing, PatternAndRereadFollowTheFolder)
{
    FolderFixture folder;
    folder.write("a.txt");
    folder.write("b.jpg");
    Listing list;
    list.open(folder.path());
    ASSERT_TRUE(list.setPattern(u"*.TXT"_s));
    EXPECT_EQ(list.listed(), QList<QByteArray> { "a.txt" });

    EXPECT_FALSE(list.setPattern(u"x/*"_s));
    EXPECT_EQ(list.count(), 0) << "no name holds a slash";
    ASSERT_TRUE(list.setPattern(u"*.TXT"_s));

    folder.write("c.txt");
    list.reread();
    EXPECT_EQ(list.listed(), (QList<QByteArray> { "a.txt", "c.txt" }));

    list.open(folder.pathOf("gone"));
    EXPECT_EQ(list.count(), 0) << "a folder that cannot be read lists nothing";
}

TEST(FolderListing, EntriesOfUnknownKindAreLookedAtOnlyWhenShownAndGreyedWhenNotFiles)
{
    FolderFixture folder;
    folder.write("photo.jpg");
    folder.makeFolder("folder");
    const FileDescriptor fd(::open(folder.path().constData(), O_RDONLY | O_DIRECTORY));
    FileNameTable table;
    table.addEntry(fd.get(), "photo.jpg", DT_UNKNOWN);
    table.addEntry(fd.get(), "folder", DT_UNKNOWN);
    table.sortNaturally();

    FileListModel model;
    model.setRows(std::make_shared<const FileNameTable>(std::move(table)), { 0, 1 }, folder.path());
    ASSERT_EQ(model.data(model.index(0)).toString(), u"folder"_s);
    // Looked at on a thread, when first drawn: a medium may not answer.
    QSignalSpy told(&model, &FileListModel::dataChanged);
    EXPECT_TRUE(model.flags(model.index(0)) & Qt::ItemIsEnabled) << "a file until told";
    EXPECT_TRUE(model.flags(model.index(1)) & Qt::ItemIsEnabled);
    ASSERT_TRUE(told.wait(10000));
    EXPECT_FALSE(model.flags(model.index(0)) & Qt::ItemIsEnabled) << "a folder, greyed";
    EXPECT_TRUE(model.flags(model.index(1)) & Qt::ItemIsEnabled);
}

// Qt's own checks of a model's contract, through reads that grow, shrink,
// filter and empty the list.
TEST(FolderListing, ModelKeepsTheContractOfItsViews)
{
    FolderFixture folder;
    FileNameTable table;
    const FileDescriptor fd(::open(folder.path().constData(), O_RDONLY | O_DIRECTORY));
    for (const char *name : { "a.txt", "b.jpg", "c.txt", "d.png" }) {
        folder.write(name);
        table.addEntry(fd.get(), name, DT_REG);
    }
    table.sortNaturally();
    const auto names = std::make_shared<const FileNameTable>(std::move(table));

    FileListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    for (const std::vector<quint32> &rows :
         { std::vector<quint32> { 0, 1, 2, 3 }, std::vector<quint32> { 0, 2 },
           std::vector<quint32> {}, std::vector<quint32> { 3 } }) {
        model.setRows(names, rows, folder.path());
        ASSERT_EQ(model.rowCount(), int(rows.size()));
        for (int row = 0; row < model.rowCount(); ++row)
            EXPECT_EQ(model.data(model.index(row)).toString().toUtf8(),
                      names->bytesAt(rows[size_t(row)]).toByteArray());
    }
}

// The batch is told which listed names are links only while the listing is
// known to be the folder as it is: watched since it was read, nothing told
// since, nothing queued, no read on its way.
TEST(FolderListing, VouchesForItsEntriesOnlyWhileNothingChangedSinceItsRead)
{
    FolderFixture folder;
    folder.write("a.txt");
    ::symlink("a.txt", folder.pathOf("link.txt").constData());
    const QString path = QFile::decodeName(folder.path());
    if (!FolderWatch::onKernelsOwnMedium(path))
        GTEST_SKIP() << "the test folder is on a medium whose changes a watch may miss";
    Listing list;
    list.open(folder.path());
    const auto links = [&]() -> std::optional<QList<QByteArray>> {
        const std::optional<ListedEntries> listed = list.entriesIfCurrent();
        if (!listed)
            return std::nullopt;
        EXPECT_EQ(listed->folder, path);
        return listed->links;
    };
    EXPECT_EQ(links(), QList<QByteArray> { "link.txt" });

    folder.write("b.txt");
    EXPECT_EQ(links(), std::nullopt) << "queued, not yet told";
    QCoreApplication::processEvents();
    EXPECT_EQ(links(), std::nullopt) << "told, not yet read";
    list.reread();
    EXPECT_EQ(links(), std::nullopt) << "being read";
    list.waitForRead();
    EXPECT_EQ(links(), QList<QByteArray> { "link.txt" });

    folder.write(".a.txt.velnix-0a1b2c3d-123-0");
    list.reread();
    list.waitForRead();
    EXPECT_EQ(links(), std::nullopt) << "what a batch cut short left is put right first";
}

// A batch works through the listing as it was: while held, nothing is read,
// and what changed meanwhile, a folder opened meanwhile included, is taken
// up on release.
TEST(FolderListing, HeldRereadsWaitForTheRelease)
{
    FolderFixture folder;
    folder.write("a.txt");
    folder.makeFolder("sub");
    FolderFixture::writeTo(folder.pathOf("sub"), "inner.txt");
    Listing list;
    list.open(folder.path());
    if (!FolderWatch::onKernelsOwnMedium(list.path()))
        GTEST_SKIP() << "the test folder is on a medium whose changes a watch may miss";
    QSignalSpy reads(&list, &FolderListing::readingChanged);

    list.holdRereads(true);
    folder.write("during-batch.txt");
    list.setPath(QFile::decodeName(folder.pathOf("sub")));
    EXPECT_FALSE(reads.wait(600)) << "nothing is read while held";
    EXPECT_EQ(list.listed(), QList<QByteArray> { "a.txt" });

    list.holdRereads(false);
    EXPECT_EQ(list.listed(), QList<QByteArray> { "inner.txt" }) << "the folder opened meanwhile";
    FolderFixture::writeTo(folder.pathOf("sub"), "later.txt");
    EXPECT_TRUE(QTest::qWaitFor([&] { return list.listed().size() == 2; }, patienceMs));

    list.holdRereads(true);
    FolderFixture::writeTo(folder.pathOf("sub"), "during-next.txt");
    list.holdRereads(false);
    EXPECT_TRUE(QTest::qWaitFor([&] { return list.listed().size() == 3; }, patienceMs))
            << "changes made while held are read on release";
}

// A share whose driver no longer answers holds no one: opening a folder on
// it returns at once, another folder opened meanwhile is listed, and the
// frozen read, once it answers, does not take its place.
TEST(FolderListing, AFolderThatDoesNotAnswerHoldsNothingUp)
{
    FolderFixture base;
    base.makeFolder("served");
    base.makeFolder("share");
    base.makeFolder("local");
    FolderFixture::writeTo(base.pathOf("served"), "remote.txt");
    FolderFixture::writeTo(base.pathOf("local"), "local.txt");
    const ScopedMount share(ScopedMount::Sftp, base.pathOf("share"), {}, base.pathOf("served"));
    if (!share.isMounted())
        GTEST_SKIP() << share.failure();
    ASSERT_EQ(::kill(share.sshfsProcess(), SIGSTOP), 0);

    Listing list;
    list.setPath(QFile::decodeName(base.pathOf("share"))); // returns: the read waits elsewhere
    EXPECT_TRUE(list.isReading());
    EXPECT_EQ(list.count(), 0);
    list.open(base.pathOf("local"));
    EXPECT_EQ(list.listed(), QList<QByteArray> { "local.txt" });

    ::kill(share.sshfsProcess(), SIGCONT);
    // The frozen read answers now; a read of the local folder shows that
    // its answer was let go.
    list.reread();
    EXPECT_EQ(list.listed(), QList<QByteArray> { "local.txt" });
}

} // namespace
