/*
 * Checks the file list both as a whole and at its model. Several tests point a FileListBox at a
 * real folder, where setPath and setPattern decide what is listed and reread brings in what was
 * written since. Others fill a FileNameTable by hand, sort it and pass it to a FileListModel with
 * row numbers, which lets them choose the kind of each entry and the rows shown. The last one
 * follows when the list will hand out its entries as current.
 */
#include "filedescriptor.h"
#include "filelistbox.h"
#include "filelistmodel.h"
#include "folderfixture.h"
#include "folderwatch.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>

#include <QCoreApplication>
#include <QFile>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Collects the names in the order of the rows, as bytes and not as shown text, so that a name that
// is not UTF-8 compares exactly.
QList<QByteArray> listed(const FileListBox &list)
{
    QList<QByteArray> names;
    for (qsizetype i = 0; i < list.count(); ++i)
        names.append(list.fileName(i));
    return names;
}

TEST(FileList, ListsFilesAndLinksToFilesOnly)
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

    FileListBox list;
    list.setPath(QFile::decodeName(folder.path()));
    // Five of the nine entries are left out: the hidden file, the folder, the link to the folder
    // and the link that leads nowhere are four, and the target a.txt is not among them.
    EXPECT_EQ(listed(list),
              (QList<QByteArray> { "a.txt", "b.txt", "caf\xe9.txt", "link-to-file" }));
    EXPECT_EQ(list.model()->index(2, 0).data().toString(), u"caf\\xE9.txt"_s)
            << "its odd byte shown as such, kept as its bytes";
}

TEST(FileList, PatternAndRereadFollowTheFolder)
{
    FolderFixture folder;
    folder.write("a.txt");
    folder.write("b.jpg");
    FileListBox list;
    list.setPath(QFile::decodeName(folder.path()));
    // Upper case in the pattern still finds a.txt, so letter case does not count in matching.
    ASSERT_TRUE(list.setPattern(u"*.TXT"_s));
    EXPECT_EQ(listed(list), QList<QByteArray> { "a.txt" });

    // A refused pattern returns false and also empties the list, so the names of the pattern
    // before it do not stay.
    EXPECT_FALSE(list.setPattern(u"x/*"_s));
    EXPECT_EQ(list.count(), 0) << "no name holds a slash";
    ASSERT_TRUE(list.setPattern(u"*.TXT"_s));

    folder.write("c.txt");
    // The pattern outlives the read: c.txt comes in, while b.jpg stays out under *.TXT.
    list.reread();
    EXPECT_EQ(listed(list), (QList<QByteArray> { "a.txt", "c.txt" }));

    list.setPath(QFile::decodeName(folder.pathOf("gone")));
    EXPECT_EQ(list.count(), 0) << "a folder that cannot be read lists nothing";
}

} // namespace

namespace {

TEST(FileList, EntriesOfUnknownKindAreLookedAtOnlyWhenShownAndGreyedWhenNotFiles)
{
    FolderFixture folder;
    folder.write("photo.jpg");
    folder.makeFolder("folder");
    const FileDescriptor fd(::open(folder.path().constData(), O_RDONLY | O_DIRECTORY));
    FileNameTable table;
    // DT_UNKNOWN is what readdir gives on file systems that do not tell an entry's kind, so the
    // kind has to be found some other way later.
    table.addEntry(fd.get(), "photo.jpg", DT_UNKNOWN);
    table.addEntry(fd.get(), "folder", DT_UNKNOWN);
    table.sortNaturally();

    FileListModel model;
    // The row numbers index the sorted table, where folder comes before photo.jpg; row 0 is
    // therefore the entry to be greyed.
    model.setRows(std::make_shared<const FileNameTable>(std::move(table)), { 0, 1 }, folder.path());
    ASSERT_EQ(model.data(model.index(0)).toString(), u"folder"_s);
    EXPECT_FALSE(model.flags(model.index(0)) & Qt::ItemIsEnabled) << "a folder, greyed";
    EXPECT_TRUE(model.flags(model.index(1)) & Qt::ItemIsEnabled);
}

// Qt's own checks of a model's contract, through reads that grow, shrink,
// filter and empty the list.
TEST(FileList, ModelKeepsTheContractOfItsViews)
{
    FolderFixture folder;
    FileNameTable table;
    const FileDescriptor fd(::open(folder.path().constData(), O_RDONLY | O_DIRECTORY));
    for (const char *name : { "a.txt", "b.jpg", "c.txt", "d.png" }) {
        folder.write(name);
        table.addEntry(fd.get(), name, DT_REG);
    }
    table.sortNaturally();
    // One constant table serves all the reads below; just the row numbers change from one to the
    // next.
    const auto names = std::make_shared<const FileNameTable>(std::move(table));

    FileListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // The row counts run 4, 2, 0, 1, so the model has to remove rows, empty itself and fill again
    // while the tester watches its signals.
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
// since, nothing queued.
TEST(FileList, VouchesForItsEntriesOnlyWhileNothingChangedSinceItsRead)
{
    FolderFixture folder;
    folder.write("a.txt");
    ::symlink("a.txt", folder.pathOf("link.txt").constData());
    const QString path = QFile::decodeName(folder.path());
    if (!FolderWatch::onKernelsOwnMedium(path))
        GTEST_SKIP() << "the test folder is on a medium whose changes a watch may miss";
    FileListBox list;
    list.setPath(path);
    // Keeps two answers apart: nullopt means the list does not vouch for its entries, while an
    // empty list would mean that it does and none is a link.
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
    // Only a new read restores the answer; handling the event merely told the list that it was out
    // of date.
    list.reread();
    EXPECT_EQ(links(), QList<QByteArray> { "link.txt" });

    // The name starts with a dot and so is not listed, yet its presence in the folder withholds
    // the answer even right after a read.
    folder.write(".a.txt.velnix-0a1b2c3d-123-0");
    list.reread();
    EXPECT_EQ(links(), std::nullopt) << "what a batch cut short left is put right first";
}

} // namespace
