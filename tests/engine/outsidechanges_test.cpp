// Other processes changing the folder while a batch runs, played by a hook
// that acts just before the batch reaches a file.

#include "batchcommand.h"
#include "fakeinputs.h"
#include "folderfixture.h"
#include "hookedoperations.h"

#include <gtest/gtest.h>

#include <QFile>

#include <cstdio>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

using Snapshot = std::map<QByteArray, QByteArray>;

class OutsideChanges : public testing::Test
{
protected:
    void SetUp() override
    {
        outside.write("secret", "outside content");
        folder.write("a1", "one");
        folder.write("a2", "two");
        folder.write("a3", "three");
    }

    // Runs a batch; change() runs once, just before the batch reaches "a2".
    void runWith(int index, const std::function<void()> &change)
    {
        HookedOperations operations;
        bool done = false;
        operations.hook
                = [&](HookedOperations::Call call, const QByteArray &name, const QByteArray &) {
                      if (!done && name == "a2" && call != HookedOperations::OpenFolder) {
                          done = true;
                          change();
                      }
                      return 0;
                  };
        EXPECT_TRUE(runBatchCommand(index, SnapshotListing(folder.path()),
                                    FixedFolder(QFile::decodeName(folder.path())),
                                    FixedTexts(u"a"_s, u"b"_s), operations));
        EXPECT_TRUE(done);
        EXPECT_EQ(outside.read("secret"), "outside content") << "nothing outside changes";
    }

    FolderFixture outside;
    FolderFixture folder;
};

TEST_F(OutsideChanges, AFileDeletedBeforeItsTurnIsSkipped)
{
    for (const int index : { Rename, Copy }) {
        SetUp();
        runWith(index, [&] { ::unlink(folder.pathOf("a2").constData()); });
        const Snapshot expected = index == Rename
                ? Snapshot { { "b1", "one" }, { "b3", "three" } }
                : Snapshot {
                      { "a1", "one" }, { "a3", "three" }, { "b1", "one" }, { "b3", "three" }
                  };
        EXPECT_EQ(folder.snapshot(), expected);
        for (const QByteArray &name : folder.names())
            ::unlink(folder.pathOf(name).constData());
    }
}

TEST_F(OutsideChanges, AFileCreatedUnderTheNewNameIsNotReplaced)
{
    runWith(Rename, [&] { folder.write("b2", "theirs"); });
    EXPECT_EQ(
            folder.snapshot(),
            (Snapshot { { "a2", "two" }, { "b1", "one" }, { "b2", "theirs" }, { "b3", "three" } }));
}

TEST_F(OutsideChanges, ALinkOutInPlaceOfAFileIsNotFollowedToChangeAnything)
{
    runWith(Rename, [&] {
        ::unlink(folder.pathOf("a2").constData());
        ::symlink(outside.pathOf("secret").constData(), folder.pathOf("a2").constData());
    });
    // What the entries are was read when the batch began: a link swapped in
    // since may be moved like the file it replaced, but is never followed.
    Snapshot after = folder.snapshot();
    const QByteArray link = after.count("a2") ? "a2" : "b2";
    EXPECT_EQ(after[link], "-> " + outside.pathOf("secret")) << "the link stays a link";
    EXPECT_EQ(after.size(), 3u);
}

TEST_F(OutsideChanges, AFolderInPlaceOfAFileIsNotCopied)
{
    runWith(Copy, [&] {
        ::unlink(folder.pathOf("a2").constData());
        folder.makeFolder("a2");
    });
    EXPECT_EQ(folder.snapshot(),
              (Snapshot { { "a1", "one" },
                          { "a2", "<folder>" },
                          { "a3", "three" },
                          { "b1", "one" },
                          { "b3", "three" } }));
}

TEST_F(OutsideChanges, TheFolderSwappedForALinkOutKeepsTheBatchInTheFolder)
{
    const QByteArray moved = outside.pathOf("moved");
    runWith(Rename, [&] {
        // The folder moves away and a link to another folder takes its path.
        ASSERT_EQ(::rename(folder.path().constData(), moved.constData()), 0);
        ASSERT_EQ(::symlink(outside.pathOf("decoy").constData(), folder.path().constData()), 0);
        outside.makeFolder("decoy");
        FolderFixture::writeTo(outside.pathOf("decoy"), "a3", "decoy");
    });
    // The batch went on in the folder it opened, now at its new place.
    EXPECT_EQ(snapshotOf(moved),
              (Snapshot { { "b1", "one" }, { "b2", "two" }, { "b3", "three" } }));
    EXPECT_EQ(snapshotOf(outside.pathOf("decoy")), (Snapshot { { "a3", "decoy" } }));
    ::unlink(folder.path().constData());
    ::rename(moved.constData(), folder.path().constData());
}

} // namespace
