/*
 * Checks which entries of a real folder are listed as its subfolders, in what order, and whether
 * they can be opened.
 */
#include "folderfixture.h"
#include "subfolders.h"

#include <gtest/gtest.h>

#include <QFile>

#include <unistd.h>

namespace {

TEST(Subfolders, AreTheVisibleFoldersAndLinksToThemInTheOrderShown)
{
    FolderFixture folder;
    folder.makeFolder("b10");
    folder.makeFolder("b9");
    folder.makeFolder(".hidden");
    // These bytes are not valid UTF-8, so the name survives only if nothing on the way replaces
    // them.
    folder.makeFolder("old\x83\x74"); // Shift_JIS
    folder.write("file.txt");
    ::symlink("b9", folder.pathOf("a-link").constData());

    const std::vector<Subfolder> found = readSubfolders(QFile::decodeName(folder.path()));
    QList<QByteArray> names;
    for (const Subfolder &subfolder : found)
        names.append(subfolder.name);
    EXPECT_EQ(names, (QList<QByteArray> { "a-link", "b9", "b10", "old\x83\x74" }));
    ASSERT_EQ(found.size(), 4u);
    EXPECT_TRUE(found[1].openable);
    EXPECT_TRUE(found[3].openable) << "paths keep their bytes";

    // A missing folder gives an empty list, just as one without subfolders does.
    EXPECT_TRUE(readSubfolders(QFile::decodeName(folder.pathOf("missing"))).empty());
}

} // namespace
