/*
 * Runs whole batch commands and judges them by what they leave on disk. Most tests fill a
 * temporary folder, run one rename or copy through runOn, and compare a snapshot of names and
 * contents with the expected one. Where the file system calls themselves matter, hooked operations
 * record them or make them fail with a chosen errno. Tables of cases feed the parameterized tests,
 * which cover early stops, ordinary results, taken names, refused names, single failures and a
 * large folder.
 */
#include "batchcommand.h"
#include "fakeinputs.h"
#include "folderfixture.h"
#include "hookedoperations.h"

#include <gtest/gtest.h>

#include <QFile>

#include <cerrno>

using namespace Qt::StringLiterals;

namespace {

using Snapshot = std::map<QByteArray, QByteArray>;

// Whether a batch ran.
bool runOn(const FolderFixture &folder, int index, const FixedTexts &texts,
           FileOperations &operations)
{
    // The listing is taken afresh on each call, so files must be written before it. A value means
    // only that the batch got past its early stops: single files may still have failed, and even a
    // folder that could not be opened yields a result.
    return runBatchCommand(index, SnapshotListing(folder.path()),
                           FixedFolder(QFile::decodeName(folder.path())), texts, operations)
            .has_value();
}

// For tests that judge the folder alone; whether the batch ran is dropped here, so a batch that
// stopped early shows only as unchanged files.
void runOn(const FolderFixture &folder, int index, const FixedTexts &texts)
{
    PosixFileOperations operations;
    runOn(folder, index, texts, operations);
}

// --- Guards ---------------------------------------------------------------

struct GuardCase
{
    // Becomes part of the test name once spaces and commas are replaced, so it must stay unique
    // after that.
    const char *what;
    QList<QByteArray> names;
    QString search, replacement, pattern;
};

class Guards : public testing::TestWithParam<GuardCase>
{
};

// Checks two things: no result comes back, and not one file operation was recorded. The second
// matters because a batch that fails on opening the folder also changes nothing, yet has already
// gone past the guards.
TEST_P(Guards, StopBeforeAnythingHappens)
{
    const GuardCase &c = GetParam();
    HookedOperations operations;
    EXPECT_FALSE(runBatchCommand(Rename, FixedListing(c.names), FixedFolder(u"/nonexistent"_s),
                                 FixedTexts(c.search, c.replacement, c.pattern), operations));
    EXPECT_TRUE(operations.calls.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
        Batch, Guards,
        testing::Values(
                GuardCase { "empty list", {}, u"a"_s, u"b"_s, u"*.*"_s },
                GuardCase { "both texts empty", { "a" }, u""_s, u""_s, u"*.*"_s },
                GuardCase { "search is the pattern", { "a" }, u"*.*"_s, u"x"_s, u"*.*"_s },
                GuardCase {
                        "search is the pattern, other pattern", { "a" }, u"a"_s, u"x"_s, u"a"_s }),
        [](const auto &info) {
            // GoogleTest accepts only letters, digits and underscores in parameter names. A comma
            // followed by a space gives two underscores, as in
            // "search_is_the_pattern__other_pattern".
            QByteArray name = info.param.what;
            name.replace(' ', '_').replace(',', '_');
            return name.toStdString();
        });

// Here the third text equals the replacement, not the search text, so the batch has to run and
// turn "a.txt" into "b.txt".
TEST(Guards, SearchEqualToReplacementBoxIsNoGuard)
{
    FolderFixture folder;
    folder.write("a.txt", "A");
    runOn(folder, Rename, FixedTexts(u"a"_s, u"b"_s, u"b"_s));
    EXPECT_EQ(folder.snapshot(), (Snapshot { { "b.txt", "A" } }));
}

// --- Folder prefix ----------------------------------------------------------

TEST(FolderPrefix, EndsInExactlyOneSeparator)
{
    // The root already ends in a separator and must not become "//". The expected values are
    // bytes, so the last case also holds the path to UTF-8 encoding.
    const std::pair<QString, QByteArray> cases[] = {
        { u"/"_s, "/" },
        { u"/home/user/photos"_s, "/home/user/photos/" },
        { u"/home/user/photos/"_s, "/home/user/photos/" },
        { u"/home/ユーザー"_s, "/home/ユーザー/" },
    };
    for (const auto &[path, expected] : cases) {
        HookedOperations operations;
        operations.hook = [](HookedOperations::Call, const QByteArray &, const QByteArray &) {
            return ENOENT; // open nothing: the prefix is all this looks at
        };
        const std::optional<BatchResult> result
                = runBatchCommand(Rename, FixedListing({ "a" }), FixedFolder(path),
                                  FixedTexts(u"a"_s, u"b"_s), operations);
        // Comparing the whole list also proves that the folder was opened once and not tried again
        // after the failure.
        EXPECT_EQ(operations.openedFolders, QList<QByteArray> { expected }) << path.toStdString();
        // A folder that cannot be opened still gives a result carrying the errno, unlike a guard,
        // which gives none. The assertion has to stop the test here, since the next line
        // dereferences the result.
        ASSERT_TRUE(result);
        EXPECT_EQ(result->folderError, ENOENT);
    }
}

// --- Main paths ---------------------------------------------------------------

struct BatchCase
{
    const char *what;
    // A plain int, so that a case can pass an index that is neither Rename nor Copy.
    int index;
    Snapshot before;
    QString search, replacement;
    Snapshot after;
};

class MainPaths : public testing::TestWithParam<BatchCase>
{
};

TEST_P(MainPaths, LeaveTheExpectedFolder)
{
    const BatchCase &c = GetParam();
    FolderFixture folder;
    for (const auto &[name, content] : c.before)
        folder.write(name, content);
    PosixFileOperations operations;
    // Holds for the empty search text too: the guard needs both texts empty, so with "x" as
    // replacement the batch runs and finds nothing to change.
    EXPECT_TRUE(runOn(folder, c.index, FixedTexts(c.search, c.replacement), operations));
    EXPECT_EQ(folder.snapshot(), c.after);
}

// The names go into the test names unaltered, so they may hold only letters, digits and
// underscores. In the last two cases the replacement contains the search text, which exposes a
// second pass: "xx1" taken again would become "xxxx1", and the copy "aa" would produce "aaaa".
INSTANTIATE_TEST_SUITE_P(
        Batch, MainPaths,
        testing::Values(
                BatchCase { "rename",
                            Rename,
                            { { "memo_a.txt", "1" }, { "memo_b.txt", "2" }, { "other", "3" } },
                            u"memo"_s,
                            u"note"_s,
                            { { "note_a.txt", "1" }, { "note_b.txt", "2" }, { "other", "3" } } },
                BatchCase { "copy",
                            Copy,
                            { { "memo_a.txt", "1" }, { "other", "3" } },
                            u"memo"_s,
                            u"note"_s,
                            { { "memo_a.txt", "1" }, { "note_a.txt", "1" }, { "other", "3" } } },
                BatchCase { "any_other_index_copies",
                            7,
                            { { "a", "1" } },
                            u"a"_s,
                            u"b"_s,
                            { { "a", "1" }, { "b", "1" } } },
                BatchCase { "delete_text",
                            Rename,
                            { { "x-draft.txt", "1" } },
                            u"-draft"_s,
                            u""_s,
                            { { "x.txt", "1" } } },
                BatchCase { "japanese",
                            Rename,
                            { { "写真_01.jpg", "1" } },
                            u"写真"_s,
                            u"photo"_s,
                            { { "photo_01.jpg", "1" } } },
                BatchCase { "empty_search_changes_nothing",
                            Rename,
                            { { "a", "1" } },
                            u""_s,
                            u"x"_s,
                            { { "a", "1" } } },
                BatchCase { "search_equals_replacement",
                            Copy,
                            { { "a", "1" } },
                            u"a"_s,
                            u"a"_s,
                            { { "a", "1" } } },
                // Renamed files are not taken twice, copies are not copied again.
                BatchCase { "rename_every_file_once",
                            Rename,
                            { { "x1", "1" }, { "x2", "2" }, { "x3", "3" } },
                            u"x"_s,
                            u"xx"_s,
                            { { "xx1", "1" }, { "xx2", "2" }, { "xx3", "3" } } },
                BatchCase { "copies_not_processed_again",
                            Copy,
                            { { "a", "1" }, { "b", "2" } },
                            u"a"_s,
                            u"aa"_s,
                            { { "a", "1" }, { "aa", "1" }, { "b", "2" } } }),
        [](const auto &info) { return std::string(info.param.what); });

// --- Never replace, never escape ----------------------------------------------

TEST(NoReplacement, ExistingTargetsKeepTheirContent)
{
    // Each action gets its own folder, so a target lost by the rename cannot blur what the copy
    // did.
    for (const int index : { Rename, Copy }) {
        FolderFixture folder;
        folder.write("a.txt", "source");
        folder.write("b.txt", "target");
        const Snapshot before = folder.snapshot();
        runOn(folder, index, FixedTexts(u"a"_s, u"b"_s));
        EXPECT_EQ(folder.snapshot(), before) << "index " << index;
    }
}

TEST(NoReplacement, ChainsKeepEveryFileAndContent)
{
    struct ChainCase
    {
        Snapshot before;
        QString search, replacement;
        Snapshot after;
    };
    // In the first case "aaa" becomes "aa" because only its first two letters match. The second
    // case depends on order: were "x11" handled first, it would free its name and "x1" could then
    // become "x11". Each "1" is replaced once, hence "x1111".
    const ChainCase cases[] = {
        // aa -> a while a is there, aaa -> aa while aa is still there.
        { { { "a", "1" }, { "aa", "2" }, { "aaa", "3" } },
          u"aa"_s,
          u"a"_s,
          { { "a", "1" }, { "aa", "2" }, { "aaa", "3" } } },
        // x1 -> x11 while x11 is still there; x11 itself moves on.
        { { { "x1", "one" }, { "x11", "eleven" } },
          u"1"_s,
          u"11"_s,
          { { "x1", "one" }, { "x1111", "eleven" } } },
    };
    for (const ChainCase &c : cases) {
        FolderFixture folder;
        for (const auto &[name, content] : c.before)
            folder.write(name, content);
        runOn(folder, Rename, FixedTexts(c.search, c.replacement));
        EXPECT_EQ(folder.snapshot(), c.after);
    }
}

struct RefusedCase
{
    const char *what;
    // Bytes rather than text, because one case needs a name that is not valid UTF-8.
    QByteArray name;
    QString search, replacement;
};

class RefusedNames : public testing::TestWithParam<RefusedCase>
{
};

TEST_P(RefusedNames, LeaveTheFileAndEverythingAroundIt)
{
    const RefusedCase &c = GetParam();
    // The tested folder lies inside this one, so a file that got out through "../" would show up
    // in the outer snapshot. The inner fixture is declared second and is therefore destroyed
    // first.
    FolderFixture outer;
    FolderFixture folder(outer.path());
    folder.write(c.name, "content");
    const Snapshot outerBefore = outer.snapshot();
    // Both actions share one folder, since the first must leave it exactly as it was.
    for (const int index : { Rename, Copy }) {
        runOn(folder, index, FixedTexts(c.search, c.replacement));
        EXPECT_EQ(folder.snapshot(), (Snapshot { { c.name, "content" } })) << index;
        EXPECT_EQ(outer.snapshot(), outerBefore);
    }
}

// Replacing "a" by "../" in "abc" asks for "../bc", one level up. A null character in the middle
// would cut the name to "a" in a C call. The 250 letters double to 500 bytes, beyond the usual
// limit of 255. The byte e9 followed by a dot is not valid UTF-8, so a trip through QString could
// not restore the name.
INSTANTIATE_TEST_SUITE_P(
        Batch, RefusedNames,
        testing::Values(RefusedCase { "empty", "abc", u"abc"_s, u""_s },
                        RefusedCase { "dot", "abc", u"abc"_s, u"."_s },
                        RefusedCase { "dotdot", "abc", u"abc"_s, u".."_s },
                        RefusedCase { "into_parent", "abc", u"a"_s, u"../"_s },
                        RefusedCase { "slash", "abc", u"b"_s, u"/"_s },
                        RefusedCase { "absolute", "abc", u"abc"_s, u"/tmp/abc"_s },
                        RefusedCase { "nul", "abc", u"b"_s, QString(QChar(0)) },
                        RefusedCase { "too_long", QByteArray(250, 'a'), u"a"_s, u"ab"_s },
                        RefusedCase { "not_utf8", "caf\xe9.txt", u"caf"_s, u"CAF"_s }),
        [](const auto &info) { return std::string(info.param.what); });

TEST(RefusedNames, TheRestOfTheBatchGoesOn)
{
    FolderFixture folder;
    folder.write("a1", "1");
    // The hyphen also ends the hex escape: written directly after it, "a2" would be read as
    // further hex digits. The name contains the search text, so it stays because it is refused,
    // not because nothing matches.
    folder.write("caf\xe9-a2", "2");
    folder.write("a3", "3");
    runOn(folder, Rename, FixedTexts(u"a"_s, u"b"_s));
    EXPECT_EQ(folder.snapshot(),
              (Snapshot { { "b1", "1" }, { "b3", "3" }, { "caf\xe9-a2", "2" } }));
}

// --- Faults ------------------------------------------------------------------

TEST(Faults, AFailedFileLeavesTheRestGoingAndTheListIsReread)
{
    for (const int index : { Rename, Copy }) {
        FolderFixture folder;
        // Each file holds its own name as content, so the snapshot shows which source every result
        // came from.
        for (const char *name : { "a1", "a2", "a3" })
            folder.write(name, name);
        HookedOperations operations;
        // Returning 0 lets the call go ahead, while EIO makes any call whose first name is "a2"
        // fail. The neighbours on both sides must still be processed.
        operations.hook = [](HookedOperations::Call, const QByteArray &name, const QByteArray &) {
            return name == "a2" ? EIO : 0;
        };
        EXPECT_TRUE(runOn(folder, index, FixedTexts(u"a"_s, u"b"_s), operations));
        // A rename leaves only the failed source behind, while a copy keeps all three sources; in
        // neither case may a "b2" appear.
        const Snapshot expected = index == Rename
                ? Snapshot { { "a2", "a2" }, { "b1", "a1" }, { "b3", "a3" } }
                : Snapshot {
                      { "a1", "a1" }, { "a2", "a2" }, { "a3", "a3" }, { "b1", "a1" }, { "b3", "a3" }
                  };
        EXPECT_EQ(folder.snapshot(), expected) << index;
    }
}

// --- Scale -------------------------------------------------------------------

TEST(Scale, AHundredThousandFilesAreProcessedWhole)
{
    constexpr int files = 100000;
    FolderFixture folder;
    for (int i = 0; i < files; ++i)
        folder.write("f" + QByteArray::number(i));
    PosixFileOperations operations;
    ASSERT_TRUE(runOn(folder, Rename, FixedTexts(u"f"_s, u"g"_s), operations));
    // A new listing, read after the batch. The count shows that no file was lost or added, and the
    // first letter that each one was renamed. Assertions stop at the first mismatch instead of
    // reporting up to 100000 of them.
    const SnapshotListing listing(folder.path());
    ASSERT_EQ(listing.count(), files);
    for (qsizetype i = 0; i < listing.count(); ++i)
        ASSERT_TRUE(listing.fileName(i).startsWith('g')) << listing.fileName(i).constData();
}

} // namespace
