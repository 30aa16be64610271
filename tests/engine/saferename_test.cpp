#include "batchcommand.h"
#include "caseinsensitivefolder.h"
#include "fakeinputs.h"
#include "folderfixture.h"
#include "hookedoperations.h"
#include "saferename.h"

#include <gtest/gtest.h>

#include <QFile>

using namespace Qt::StringLiterals;

namespace {

using Snapshot = std::map<QByteArray, QByteArray>;

// --- Case-insensitive file systems ----------------------------------------

TEST(CaseOnlyRename, GoesThroughATemporaryName)
{
    CaseInsensitiveFolder folder;
    folder.add("photo.JPG", "picture");
    folder.add("other.JPG", "other");
    FixedListing listing({ "photo.JPG", "other.JPG" });
    runBatchCommand(0, listing, FixedFolder(u"/media/card"_s), FixedTexts(u"JPG"_s, u"jpg"_s),
                    folder);
    EXPECT_EQ(folder.names(), (QList<QByteArray> { "photo.jpg", "other.jpg" }));
    EXPECT_EQ(folder.entries[0].content, "picture");
}

TEST(CaseOnlyRename, RollsBackWhenTheSecondStepFails)
{
    CaseInsensitiveFolder folder;
    folder.add("photo.JPG", "picture");
    folder.renameFault
            = [](const QByteArray &, const QByteArray &to) { return to == "photo.jpg" ? EIO : 0; };
    EXPECT_EQ(renameWithoutReplacing(folder, 3, "photo.JPG", "photo.jpg"), EIO);
    EXPECT_EQ(folder.names(), QList<QByteArray> { "photo.JPG" }) << "no temporary name is left";
}

TEST(CaseOnlyRename, SkipsTemporaryNamesThatAreTaken)
{
    CaseInsensitiveFolder folder;
    folder.add("A", "file");
    QList<QByteArray> temporaries;
    folder.renameFault = [&](const QByteArray &, const QByteArray &to) {
        if (to.startsWith(".velnix-"))
            temporaries.append(to);
        return temporaries.size() == 1 && to.startsWith(".velnix-") ? EEXIST : 0;
    };
    EXPECT_EQ(renameWithoutReplacing(folder, 3, "A", "a"), 0);
    EXPECT_EQ(folder.names(), QList<QByteArray> { "a" });
    EXPECT_EQ(temporaries.size(), 2);
}

TEST(CaseOnlyRename, ADifferentFileUnderTheNewNameIsAConflict)
{
    CaseInsensitiveFolder folder;
    folder.add("a.txt", "first");
    folder.add("B.txt", "second");
    EXPECT_EQ(renameWithoutReplacing(folder, 3, "a.txt", "b.txt"), EEXIST);
    EXPECT_EQ(folder.names(), (QList<QByteArray> { "a.txt", "B.txt" }));
    EXPECT_EQ(folder.entries[1].content, "second");
}

// --- File systems without no-replace renames --------------------------------

struct FallbackCase
{
    const char *what;
    int linkError; // 0: hard links work
};

class WithoutNoReplace : public testing::TestWithParam<FallbackCase>
{
};

TEST_P(WithoutNoReplace, RenamesButNeverReplaces)
{
    FolderFixture folder;
    folder.write("a1", "one");
    folder.write("a2", "two");
    folder.write("b2", "taken");
    HookedOperations operations;
    const int linkError = GetParam().linkError;
    operations.hook
            = [linkError](HookedOperations::Call call, const QByteArray &, const QByteArray &) {
                  if (call == HookedOperations::RenameNoReplace)
                      return EINVAL; // as FUSE and NFS answer
                  if (call == HookedOperations::Link)
                      return linkError;
                  return 0;
              };
    FolderListing listing(folder.path());
    runBatchCommand(0, listing, FixedFolder(QFile::decodeName(folder.path())),
                    FixedTexts(u"a"_s, u"b"_s), operations);
    EXPECT_EQ(folder.snapshot(),
              (Snapshot { { "a2", "two" }, { "b1", "one" }, { "b2", "taken" } }));
}

INSTANTIATE_TEST_SUITE_P(Rename, WithoutNoReplace,
                         testing::Values(FallbackCase { "link_and_unlink", 0 },
                                         FallbackCase { "no_hard_links", EPERM }),
                         [](const auto &info) { return std::string(info.param.what); });

TEST(WithoutNoReplace, OldNameTakenOverAfterLinkingIsLeftAlone)
{
    FolderFixture folder;
    folder.write("a", "mine");
    HookedOperations operations;
    int identifies = 0;
    operations.hook = [&](HookedOperations::Call call, const QByteArray &, const QByteArray &) {
        if (call == HookedOperations::RenameNoReplace)
            return EINVAL;
        if (call == HookedOperations::Identify && ++identifies == 2) {
            // Another process puts a new file under the old name.
            ::unlink(folder.pathOf("a").constData());
            folder.write("a", "theirs");
        }
        return 0;
    };
    const int handle = operations.openFolder(folder.path());
    EXPECT_EQ(renameWithoutReplacing(operations, handle, "a", "b"), 0);
    operations.closeFolder(handle);
    EXPECT_EQ(folder.snapshot(), (Snapshot { { "a", "theirs" }, { "b", "mine" } }))
            << "neither file is lost";
}

} // namespace
