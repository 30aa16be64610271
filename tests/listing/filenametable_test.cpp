#include "filenametable.h"

#include "filedescriptor.h"
#include "folderfixture.h"
#include "temporaryname.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <unistd.h>

namespace {

// Entries as readdir gives them, so that the kinds a medium leaves unknown
// (sshfs gives DT_UNKNOWN for every name) can be given on any disk.
TEST(FileNameTable, ListsEntriesOfUnknownKindWithoutLookingAtThem)
{
    FolderFixture folder;
    folder.write("file.txt");
    folder.makeFolder("folder");
    folder.write("unknown-file.txt");
    folder.makeFolder("unknown-folder");
    ::symlink("file.txt", folder.pathOf("link-to-file").constData());
    ::symlink("folder", folder.pathOf("link-to-folder").constData());
    const FileDescriptor fd(::open(folder.path().constData(), O_RDONLY | O_DIRECTORY));

    FileNameTable table;
    struct Entry
    {
        const char *name;
        unsigned char type;
    };
    const Entry entries[] = {
        { "file.txt", DT_REG },
        { "folder", DT_DIR },
        { "unknown-file.txt", DT_UNKNOWN },
        { "unknown-folder", DT_UNKNOWN },
        { "link-to-file", DT_LNK },
        { "link-to-folder", DT_LNK },
        { ".hidden", DT_UNKNOWN },
        { "socket", DT_SOCK },
        { "gone", DT_UNKNOWN }, // no such entry: nothing asks the medium
    };
    for (const Entry &entry : entries)
        table.addEntry(fd.get(), entry.name, entry.type);
    table.sortNaturally();

    QList<QByteArray> names;
    QList<bool> unknown;
    for (qsizetype i = 0; i < table.size(); ++i) {
        names.append(table.bytesAt(i).toByteArray());
        unknown.append(table.isKindUnknownAt(i));
    }
    EXPECT_EQ(names,
              (QList<QByteArray> { "file.txt", "gone", "link-to-file", "unknown-file.txt",
                                   "unknown-folder" }));
    EXPECT_EQ(unknown, (QList<bool> { false, true, false, true, true }));
    EXPECT_FALSE(table.mayHoldLeftovers()) << "a hidden name of another program's";
}

// Hidden names that a batch cut short leaves are what the window has put
// right when it shows a folder; the read that lists the folder tells.
TEST(FileNameTable, TellsWhetherHiddenNamesLookLikeLeftovers)
{
    // Every name a batch hides a file under, as it makes them.
    QList<QByteArray> made;
    for (const LeftoverKind kind :
         { LeftoverKind::Moving, LeftoverKind::Part, LeftoverKind::Probe })
        for (const QByteArray &boot : { QByteArray("0a1b2c3d"), QByteArray() }) {
            const TemporaryName temporary { kind, "photo.jpg", boot, "123", 4 };
            made << temporary.name() << temporary.shortName();
        }
    for (const QByteArray &hidden : std::as_const(made)) {
        FileNameTable table;
        table.addEntry(-1, ".config", DT_DIR);
        table.addEntry(-1, ".photo.jpg.velnix", DT_REG);
        EXPECT_FALSE(table.mayHoldLeftovers());
        table.addEntry(-1, hidden.constData(), DT_REG);
        EXPECT_TRUE(table.mayHoldLeftovers()) << hidden.constData();
        EXPECT_EQ(table.size(), 0) << "still hidden from the list";
    }
}

void moveFile(const FolderFixture &folder, const char *from, const char *to)
{
    ASSERT_EQ(::rename(folder.pathOf(from).constData(), folder.pathOf(to).constData()), 0);
}

QList<QByteArray> sortedNames(const FileNameTable &table)
{
    QList<QByteArray> names;
    for (qsizetype i = 0; i < table.size(); ++i) {
        names.append(table.bytesAt(i).toByteArray());
        EXPECT_EQ(table.textAt(i), QString::fromUtf8(names.last()));
    }
    return names;
}

// After a batch the folder is read again, and where it holds the names the
// window expected, their order is taken instead of sorting them anew; where
// anything else changed meanwhile, the folder as read is what shows.
TEST(FileNameTable, TakesTheExpectedOrderOnlyForTheSameNames)
{
    struct Case
    {
        const char *what;
        std::function<void(FolderFixture &)> alsoHappened;
        QList<QByteArray> shown;
    };
    const Case cases[] = {
        { "as expected", [](FolderFixture &) {}, { "b2.txt", "b10.txt", "c.txt", "z.txt" } },
        { "a file left out",
          [](FolderFixture &folder) { moveFile(folder, "b10.txt", "a10.txt"); },
          { "a10.txt", "b2.txt", "c.txt", "z.txt" } },
        { "a file more",
          [](FolderFixture &folder) { folder.write("b3.txt"); },
          { "b2.txt", "b3.txt", "b10.txt", "c.txt", "z.txt" } },
        { "a file gone",
          [](FolderFixture &folder) { ::unlink(folder.pathOf("z.txt").constData()); },
          { "b2.txt", "b10.txt", "c.txt" } },
        { "one file for another",
          [](FolderFixture &folder) {
              ::unlink(folder.pathOf("z.txt").constData());
              folder.write("a.txt");
          },
          { "a.txt", "b2.txt", "b10.txt", "c.txt" } },
    };
    for (const Case &each : cases) {
        FolderFixture folder;
        for (const char *name : { "a2.txt", "a10.txt", "c.txt", "z.txt" })
            folder.write(name);
        const auto listed = FileNameTable::readSorted(folder.path(), nullptr);
        const auto expected = std::make_shared<const FileNameTable>(
                listed->withNamesChanged({ { QByteArrayView("a2.txt"), "b2.txt" },
                                           { QByteArrayView("a10.txt"), "b10.txt" } }));
        ASSERT_EQ(sortedNames(*expected),
                  (QList<QByteArray> { "b2.txt", "b10.txt", "c.txt", "z.txt" }));

        moveFile(folder, "a2.txt", "b2.txt");
        moveFile(folder, "a10.txt", "b10.txt");
        each.alsoHappened(folder);
        const auto read = FileNameTable::readSorted(folder.path(), listed, expected);
        ASSERT_TRUE(read) << each.what;
        EXPECT_EQ(sortedNames(*read), each.shown) << each.what;
    }
}

// The table read before is kept where the folder holds the same names; a
// file since replaced by a link under its own name is not the same.
TEST(FileNameTable, AFileReplacedByALinkIsNotTheSameListing)
{
    FolderFixture folder;
    folder.write("a.txt");
    folder.write("b.txt");
    const auto before = FileNameTable::readSorted(folder.path(), nullptr);
    ASSERT_TRUE(before);
    EXPECT_EQ(FileNameTable::readSorted(folder.path(), before), before) << "nothing changed";

    ASSERT_EQ(::unlink(folder.pathOf("b.txt").constData()), 0);
    ASSERT_EQ(::symlink("a.txt", folder.pathOf("b.txt").constData()), 0);
    const auto after = FileNameTable::readSorted(folder.path(), before);
    ASSERT_TRUE(after);
    EXPECT_NE(after, before);
    EXPECT_EQ(after->linkNames(), QList<QByteArray> { "b.txt" });
}

} // namespace
