#include "filelistbox.h"
#include "folderfixture.h"

#include <gtest/gtest.h>

#include <QFile>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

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
    EXPECT_EQ(listed(list),
              (QList<QByteArray> { "a.txt", "b.txt", "caf\xe9.txt", "link-to-file" }));
    EXPECT_EQ(list.model()->index(2, 0).data().toString(), u"caf\uFFFD.txt"_s)
            << "shown as well as it can be, kept as its bytes";
}

TEST(FileList, PatternAndRereadFollowTheFolder)
{
    FolderFixture folder;
    folder.write("a.txt");
    folder.write("b.jpg");
    FileListBox list;
    list.setPath(QFile::decodeName(folder.path()));
    ASSERT_TRUE(list.setPattern(u"*.TXT"_s));
    EXPECT_EQ(listed(list), QList<QByteArray> { "a.txt" });

    EXPECT_FALSE(list.setPattern(u"x/*"_s));
    EXPECT_EQ(list.pattern(), u"*.TXT"_s);

    folder.write("c.txt");
    list.reread();
    EXPECT_EQ(listed(list), (QList<QByteArray> { "a.txt", "c.txt" }));

    list.setPath(QFile::decodeName(folder.pathOf("gone")));
    EXPECT_EQ(list.count(), 0) << "a folder that cannot be read lists nothing";
}

} // namespace
