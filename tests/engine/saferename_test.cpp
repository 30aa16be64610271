/*
 * Runs SafeRenamer::rename on folders whose medium refuses or alters chosen operations, and
 * compares both the returned error and the names and contents left behind. CaseInsensitiveFolder
 * takes the place of the medium itself, while FolderFixture is a real folder reached through
 * HookedOperations. There the hook sees an operation before it is carried out: 0 lets it through,
 * an errno value makes it fail, and Pretend answers a question with yes. A renamer remembers what
 * it learned about its medium, so tests clear the recorded calls between renames to see what a
 * further file costs. The handle is opened before the renamer is made and closed after its last
 * rename.
 */
#include "caseinsensitivefolder.h"
#include "folderfixture.h"
#include "hookedoperations.h"
#include "saferename.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <unistd.h>

namespace {

using Snapshot = std::map<QByteArray, QByteArray>;

// --- Media that ignore case and give each spelling its own inode -----------

TEST(CaseOnlyRename, IsToldFromTheNamesAndGoesThroughATemporaryName)
{
    CaseInsensitiveFolder folder;
    folder.add("IMG_1.JPG", "picture");
    SafeRenamer renamer(folder, 3);
    // The new spelling already finds the file itself on such a medium, so that must not be taken
    // for a conflict: 0 is expected here, not EEXIST.
    EXPECT_EQ(renamer.rename("IMG_1.JPG", "img_1.JPG"), 0);
    EXPECT_EQ(folder.names(), QList<QByteArray> { "img_1.JPG" });
    EXPECT_EQ(folder.entries[0].content, "picture");
}

// Whether two names differ in letter case only decides whether the medium
// is asked if it ignores case: told for ASCII names and for all others.
TEST(CaseOnlyRename, IsToldForEveryScript)
{
    struct Case
    {
        const char *from;
        const char *to;
        // Says if the renamer should try a probe name in the folder, not if the rename works:
        // every row has to succeed.
        bool caseOnly;
    };
    // The Kelvin sign is three bytes and its lower case k is one, so the names have 7 and 5 bytes
    // though they differ in case only; comparing lengths first would miss it. In the last three
    // rows a sign, an extra letter or an accent differs, which is more than case.
    const Case cases[] = {
        { "IMG_1.JPG", "img_1.JPG", true },
        { "Äpfel.txt", "äpfel.txt", true },
        { "Photo Ä.JPG", "photo ä.jpg", true },
        { "ＡＢＣ.txt", "ａｂｃ.txt", true }, // full width
        { "\xe2\x84\xaa.txt", "k.txt", true }, // Kelvin sign
        { "a_b.txt", "A-B.txt", false },
        { "abc.txt", "ABCD.txt", false },
        { "Ä.txt", "A.txt", false },
    };
    for (const Case &c : cases) {
        // Each row gets a folder and a renamer of its own. With a shared renamer the medium's
        // answer would be known after the first case-only row, and the later ones would not ask.
        FolderFixture folder;
        folder.write(c.from, "x");
        HookedOperations operations;
        bool askedAboutCase = false;
        operations.hook = [&](HookedOperations::Call, const QByteArray &name, const QByteArray &) {
            // Once true it stays true, as the calls after the probe carry other names. The hook
            // lets everything through, so the real folder gives the answer.
            askedAboutCase = askedAboutCase || name.startsWith(".velnix-case-");
            return 0;
        };
        const int folderHandle = operations.openFolder(folder.path());
        SafeRenamer renamer(operations, folderHandle);
        EXPECT_EQ(renamer.rename(c.from, c.to), 0) << c.from;
        operations.closeFolder(folderHandle);
        EXPECT_EQ(askedAboutCase, c.caseOnly) << c.from << " -> " << c.to;
        EXPECT_EQ(folder.names(), QList<QByteArray> { c.to });
    }
}

TEST(CaseOnlyRename, DoesNotAskForTheNewSpellingWhileTheFileHoldsIt)
{
    CaseInsensitiveFolder folder;
    // With this on, the rename has to succeed without img_1.JPG having been looked for while the
    // file was still called IMG_1.JPG.
    folder.remembersTakenNames = true;
    folder.add("IMG_1.JPG", "picture");
    SafeRenamer renamer(folder, 3);
    EXPECT_EQ(renamer.rename("IMG_1.JPG", "img_1.JPG"), 0);
    EXPECT_EQ(folder.names(), QList<QByteArray> { "img_1.JPG" });
}

TEST(CaseOnlyRename, RollsBackWhenTheSecondStepFails)
{
    CaseInsensitiveFolder folder;
    folder.add("photo.JPG", "picture");
    // The target is compared byte for byte: photo.JPG to the temporary name passes, the temporary
    // name to photo.jpg fails, and the way back to photo.JPG passes again. The caller still gets
    // the error of the failed step, although the way back worked.
    folder.renameFault
            = [](const QByteArray &, const QByteArray &to) { return to == "photo.jpg" ? EIO : 0; };
    SafeRenamer renamer(folder, 3);
    EXPECT_EQ(renamer.rename("photo.JPG", "photo.jpg"), EIO);
    EXPECT_EQ(folder.names(), QList<QByteArray> { "photo.JPG" }) << "no temporary name is left";
    EXPECT_EQ(folder.entries[0].content, "picture");
}

TEST(CaseOnlyRename, ATemporaryLeftBehindCarriesTheOldName)
{
    CaseInsensitiveFolder folder;
    folder.add("photo.JPG", "picture");
    // The first step starts from photo.JPG and passes; both steps that start from the temporary
    // name fail, so the file is stuck there.
    folder.renameFault = [](const QByteArray &from, const QByteArray &) {
        return from.contains(".velnix-") ? EIO : 0; // neither forward nor back
    };
    SafeRenamer renamer(folder, 3);
    EXPECT_EQ(renamer.rename("photo.JPG", "photo.jpg"), EIO);
    // Stops the test here if the count is wrong, because first() must not be called on an empty
    // list.
    ASSERT_EQ(folder.names().size(), 1);
    const QByteArray left = folder.names().first();
    EXPECT_TRUE(left.startsWith(".photo.JPG.velnix-")) << left.constData();
}

TEST(CaseOnlyRename, SkipsTemporaryNamesThatAreTaken)
{
    CaseInsensitiveFolder folder;
    folder.add("A", "file");
    SafeRenamer renamer(folder, 3);
    // The name is asked of the renamer under test, since it is the one it will try first. Attempt
    // 0 is thus taken, and the renamer has to go on to another attempt instead of replacing that
    // file or giving up.
    folder.add(renamer.temporaryName("A", 0, LeftoverKind::Moving), "someone else's");
    EXPECT_EQ(renamer.rename("A", "a"), 0);
    QList<QByteArray> names = folder.names();
    // The order of the entries is not part of the test. Sorted, the temporary name comes first, as
    // its leading dot is a smaller byte than the letter a.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names,
              (QList<QByteArray> { renamer.temporaryName("A", 0, LeftoverKind::Moving), "a" }));
    for (const auto &entry : folder.entries)
        EXPECT_EQ(entry.content, entry.name == "a" ? "file" : "someone else's");
}

TEST(CaseOnlyRename, ADifferentFileUnderTheNewNameIsAConflict)
{
    FolderFixture folder; // case-sensitive: two spellings, two files
    folder.write("IMG.JPG", "upper");
    folder.write("img.JPG", "lower");
    PosixFileOperations operations;
    const int handle = operations.openFolder(folder.path());
    SafeRenamer renamer(operations, handle);
    // The names differ in case only, yet the new one belongs to another file, so the renamer may
    // not treat it as the old file's second spelling.
    EXPECT_EQ(renamer.rename("IMG.JPG", "img.JPG"), EEXIST);
    operations.closeFolder(handle);
    EXPECT_EQ(folder.snapshot(), (Snapshot { { "IMG.JPG", "upper" }, { "img.JPG", "lower" } }))
            << "both stay, and no temporary is left";
}

// --- Media without no-replace renames ----------------------------------------

struct FallbackCase
{
    // Becomes the end of the test's name, where GoogleTest takes letters, digits and underscores
    // but no spaces or hyphens.
    const char *what;
    int linkError; // 0: hard links work
    QList<HookedOperations::Call> callsPerFile; // once the medium is known
};

// Carries nothing but the parameter. The plain TESTs with the same suite name do not use this
// class and run once each.
class WithoutNoReplace : public testing::TestWithParam<FallbackCase>
{
};

// Without the no-replace rename the renamer links the file to the new name and unlinks the old
// one; where links are refused too, it claims the new name with an empty file and renames over
// that. Each of the two ways has to keep b2 as it is.
TEST_P(WithoutNoReplace, RenamesNeverReplacesAndAsksWhatIsMissingOnce)
{
    FolderFixture folder;
    // Every file holds its own name as text, so the snapshot at the end shows which file went
    // where.
    for (const QByteArray name : { "a1", "a2", "a3" })
        folder.write(name, name);
    folder.write("b2", "taken");
    HookedOperations operations;
    const int linkError = GetParam().linkError;
    operations.hook
            = [linkError](HookedOperations::Call call, const QByteArray &, const QByteArray &) {
                  if (call == HookedOperations::RenameNoReplace)
                      return EINVAL; // as FUSE and NFS answer
                  return call == HookedOperations::Link ? linkError : 0;
              };
    const int handle = operations.openFolder(folder.path());
    SafeRenamer renamer(operations, handle);
    EXPECT_EQ(renamer.rename("a1", "b1"), 0);
    EXPECT_EQ(renamer.rename("a2", "b2"), EEXIST);
    // The first two renames were there to find out which ways the medium refuses. What is recorded
    // from here on is the cost of one more file.
    operations.calls.clear();
    EXPECT_EQ(renamer.rename("a3", "b3"), 0);
    operations.closeFolder(handle);

    EXPECT_EQ(folder.snapshot(),
              (Snapshot { { "a2", "a2" }, { "b1", "a1" }, { "b2", "taken" }, { "b3", "a3" } }));
    EXPECT_EQ(operations.mediumCalls(), GetParam().callsPerFile)
            << "the refused ways are not asked again";
}

using C = HookedOperations;
// Linking looks the file up before the link and again before the unlink, to notice a file put
// there in between. With a claim, the look-up before the replacing rename notices text written
// into the claim. EPERM and EACCES have to lead to the same way.
INSTANTIATE_TEST_SUITE_P(
        Rename, WithoutNoReplace,
        testing::Values(FallbackCase { "link_and_unlink",
                                       0,
                                       { C::Identify, C::Link, C::Identify, C::Unlink } },
                        FallbackCase { "no_hard_links",
                                       EPERM,
                                       { C::Claim, C::Identify, C::RenameReplacing } },
                        FallbackCase { "share_refusing_links",
                                       EACCES,
                                       { C::Claim, C::Identify, C::RenameReplacing } }),
        [](const auto &info) { return std::string(info.param.what); });

// Another process or client puts a new file under the old name after the
// link: on a local disk it has an inode number of its own, on a share only
// its size and time tell it apart.
template<typename Operations>
void expectANewFileUnderTheOldNameKept()
{
    FolderFixture folder;
    folder.write("a", "mine");
    Operations operations;
    int identifies = 0;
    operations.hook = [&](HookedOperations::Call call, const QByteArray &, const QByteArray &) {
        if (call == HookedOperations::RenameNoReplace)
            return EINVAL;
        // The first look-up is linking's own, the second after it.
        if (call == HookedOperations::Identify && ++identifies == 2) {
            ::unlink(folder.pathOf("a").constData());
            // The old name is unlinked first because a and b are two names of one file by now, and
            // text written through a could show up in b. The new text has 14 bytes against the 4
            // of "mine", so the size tells the files apart even where the inode number does not.
            folder.write("a", "their new text");
        }
        return 0;
    };
    const int handle = operations.openFolder(folder.path());
    // This counts as success: b holds the file, and what now stands under a is not the renamer's
    // to remove.
    EXPECT_EQ(SafeRenamer(operations, handle).rename("a", "b"), 0);
    operations.closeFolder(handle);
    EXPECT_EQ(folder.snapshot(), (Snapshot { { "a", "their new text" }, { "b", "mine" } }))
            << "neither file is lost";
}

TEST(WithoutNoReplace, OldNameTakenOverAfterLinkingIsLeftAlone)
{
    expectANewFileUnderTheOldNameKept<HookedOperations>();
}

// Another program writes the new name: before the claim (the claim meets
// its file), or into the claim after it was made (it found the name free
// just before and opened it since).
TEST(WithoutAnythingAtomic, ANameTakenBeforeTheRenameIsNeverReplaced)
{
    for (const auto takenBefore : { HookedOperations::Claim, HookedOperations::Identify }) {
        FolderFixture folder;
        folder.write("a", "mine");
        HookedOperations operations;
        // Linking is tried before claiming and has a look-up of its own. Without this flag the
        // round for Identify would write b then, before there is a claim to write into.
        bool claimed = false;
        operations.hook = [&](HookedOperations::Call call, const QByteArray &, const QByteArray &) {
            if (call == HookedOperations::RenameNoReplace)
                return EINVAL;
            if (call == HookedOperations::Link)
                return EPERM;
            // For Identify the order is: look-up with claimed still false, link refused, claim
            // made, look-up with claimed true, and now b is written. For Claim it is written just
            // before the claim itself.
            if (call == takenBefore && (call == HookedOperations::Claim || claimed))
                folder.write("b", "theirs");
            claimed = claimed || call == HookedOperations::Claim;
            return 0;
        };
        const int handle = operations.openFolder(folder.path());
        // Both rounds must end in EEXIST; the number printed on failure tells which round it was.
        EXPECT_EQ(SafeRenamer(operations, handle).rename("a", "b"), EEXIST) << takenBefore;
        operations.closeFolder(handle);
        EXPECT_EQ(folder.snapshot(), (Snapshot { { "a", "mine" }, { "b", "theirs" } }))
                << takenBefore;
    }
}

TEST(WithoutAnythingAtomic, AFailedRenameGivesItsClaimUp)
{
    FolderFixture folder;
    folder.write("a", "mine");
    HookedOperations operations;
    // The last way fails after the new name was claimed. Whatever the renamer does to clean up
    // falls under the default and goes through, so an empty b in the snapshot would mean that the
    // claim was forgotten.
    operations.hook = [&](HookedOperations::Call call, const QByteArray &, const QByteArray &) {
        switch (call) {
        case HookedOperations::RenameNoReplace:
            return EINVAL;
        case HookedOperations::Link:
            return EPERM;
        case HookedOperations::RenameReplacing:
            return EIO;
        default:
            return 0;
        }
    };
    const int handle = operations.openFolder(folder.path());
    EXPECT_EQ(SafeRenamer(operations, handle).rename("a", "b"), EIO);
    operations.closeFolder(handle);
    EXPECT_EQ(folder.snapshot(), (Snapshot { { "a", "mine" } }));
}

} // namespace

namespace {

// --- Case-only renames: one step where the medium tells case apart ---------

struct CaseMedium
{
    const char *what;
    bool ignoresCase;
    // What the medium is asked for the second file; the probe belongs to the first one and must
    // not show up here.
    QList<HookedOperations::Call> secondFile; // once the medium is known
};

class CaseOnly : public testing::TestWithParam<CaseMedium>
{
};

TEST_P(CaseOnly, AsksTheMediumOnceAndTakesOneStepWhereItTellsCaseApart)
{
    FolderFixture folder;
    folder.write("img_1.jpg", "one");
    folder.write("img_2.jpg", "two");
    HookedOperations operations;
    const bool ignoresCase = GetParam().ignoresCase;
    // The medium is judged by looking the probe up in capitals. Pretend makes that look-up find
    // it, as on a medium that ignores case; with 0 the test folder answers for itself.
    operations.hook = [&](HookedOperations::Call call, const QByteArray &name, const QByteArray &) {
        if (call == HookedOperations::Identify && name.startsWith(".VELNIX-CASE-"))
            return ignoresCase ? HookedOperations::Pretend : 0;
        return 0;
    };
    const int handle = operations.openFolder(folder.path());
    SafeRenamer renamer(operations, handle);
    EXPECT_EQ(renamer.rename("img_1.jpg", "IMG_1.jpg"), 0);
    operations.calls.clear();
    EXPECT_EQ(renamer.rename("img_2.jpg", "IMG_2.jpg"), 0);
    operations.closeFolder(handle);
    EXPECT_EQ(operations.mediumCalls(), GetParam().secondFile);
    EXPECT_EQ(folder.snapshot(), (Snapshot { { "IMG_1.jpg", "one" }, { "IMG_2.jpg", "two" } }))
            << "and the probe is gone";
}

using C = HookedOperations;
// Where case counts, the new spelling is a free name and one no-replace rename does. Where it does
// not, the file takes two: to the temporary name and from there to the new spelling.
INSTANTIATE_TEST_SUITE_P(
        Rename, CaseOnly,
        testing::Values(CaseMedium { "tells_case_apart", false, { C::RenameNoReplace } },
                        CaseMedium {
                                "ignores_case", true, { C::RenameNoReplace, C::RenameNoReplace } }),
        [](const auto &info) { return std::string(info.param.what); });

// --- Neither the new name nor the way back --------------------------------

TEST(CaseOnlyRename, WithBothNamesTakenTheFileGoesUnderAVisibleNameAndFails)
{
    FolderFixture folder;
    folder.write("photo.JPG", "picture");
    HookedOperations operations;
    operations.hook
            = [&](HookedOperations::Call call, const QByteArray &name, const QByteArray &to) {
                  if (call == HookedOperations::Identify && name.startsWith(".VELNIX-CASE-"))
                      return HookedOperations::Pretend; // a medium that ignores case
                  // This is the second step: the file is under its temporary name and photo.JPG is
                  // free, so the other program can take it. The step then fails, and the way back
                  // meets the new file.
                  if (call == HookedOperations::RenameNoReplace && to == "photo.jpg") {
                      folder.write("photo.JPG", "theirs"); // saved meanwhile by another program
                      return EIO;
                  }
                  return 0;
              };
    const int handle = operations.openFolder(folder.path());
    SafeRenamer renamer(operations, handle);
    QByteArray keptAs;
    // The error is that of the step to the new name, not that of the blocked way back. A caller
    // has to read keptAs to learn where the file went.
    EXPECT_EQ(renamer.rename("photo.JPG", "photo.jpg", &keptAs), EIO);
    operations.closeFolder(handle);
    // The free name is made from the old name, not from the wanted one, with the number placed
    // before the suffix.
    EXPECT_EQ(keptAs, "photo (2).JPG");
    EXPECT_EQ(folder.snapshot(),
              (Snapshot { { "photo (2).JPG", "picture" }, { "photo.JPG", "theirs" } }))
            << "nothing hidden";
}

// An SFTP share's inode numbers stand for paths, not files.
class InodesByPath : public HookedOperations
{
public:
    int identify(int folder, const QByteArray &name, FileIdentity &identity) override
    {
        const int error = HookedOperations::identify(folder, name, identity);
        // The fixed seed gives a name the same number on each look-up, so a new file put under a
        // has the number of the old one. Size and time stay real, and they alone can give the swap
        // away.
        identity.inode = ino_t(qHash(name, 1));
        return error;
    }
};

TEST(WithoutNoReplace, AnotherClientsFileUnderTheOldNameIsNotRemoved)
{
    expectANewFileUnderTheOldNameKept<InodesByPath>();
}

// --- Temporary names ---------------------------------------------------------

TEST(TemporaryNames, TakeTheShortFormWhereTheLongOneWouldNotFit)
{
    PosixFileOperations operations;
    SafeRenamer renamer(operations, -1);
    // A dot, 240 letters and ".velnix-" make 249 bytes, which leaves 6 of the 255 a name may have
    // for all that follows. That is too few, so the original name is dropped.
    const QByteArray longName(240, 'x');
    EXPECT_TRUE(renamer.temporaryName("photo.jpg", 0, LeftoverKind::Moving)
                        .startsWith(".photo.jpg.velnix-"));
    const QByteArray shortForm = renamer.temporaryName(longName, 0, LeftoverKind::Part);
    EXPECT_TRUE(shortForm.startsWith(".velnix-")) << shortForm.constData();
    EXPECT_LE(shortForm.size(), 255);
}

TEST(TemporaryNames, ATooLongAnswerSaidAsBadMessageCountsAsTooLong)
{
    CaseInsensitiveFolder folder;
    folder.add("photo.JPG", "picture");
    // Refuses the long form, which starts with a dot and the old name. The short form starts with
    // ".velnix-" and passes, as does photo.jpg without its dot, so the rename can still finish in
    // two steps.
    folder.renameFault = [](const QByteArray &, const QByteArray &to) {
        return to.startsWith(".photo") ? EBADMSG : 0; // as SFTP servers answer
    };
    SafeRenamer renamer(folder, 3);
    EXPECT_EQ(renamer.rename("photo.JPG", "photo.jpg"), 0);
    EXPECT_EQ(folder.names(), QList<QByteArray> { "photo.jpg" });
}

// --- One odd entry ------------------------------------------------------------

TEST(WithoutNoReplace, AFolderIsNotLinkedAndDoesNotChangeTheWayForFiles)
{
    FolderFixture folder;
    folder.makeFolder("a_folder");
    folder.write("a_file", "text");
    HookedOperations operations;
    operations.hook = [](HookedOperations::Call call, const QByteArray &, const QByteArray &) {
        return call == HookedOperations::RenameNoReplace ? EINVAL : 0;
    };
    const int handle = operations.openFolder(folder.path());
    SafeRenamer renamer(operations, handle);
    // The folder comes first on purpose. Folders cannot be hard-linked, and if the renamer tried,
    // the refusal would look like that of a medium without links and push the files after it to
    // the claiming way.
    EXPECT_EQ(renamer.rename("a_folder", "b_folder"), notARegularFile);
    EXPECT_EQ(renamer.rename("a_file", "b_file"), 0);
    operations.calls.clear();
    EXPECT_EQ(renamer.rename("b_file", "c_file"), 0);
    operations.closeFolder(handle);
    EXPECT_EQ(operations.mediumCalls(),
              (QList<HookedOperations::Call> { C::Identify, C::Link, C::Identify, C::Unlink }));
    EXPECT_EQ(folder.snapshot(), (Snapshot { { "a_folder", "<folder>" }, { "c_file", "text" } }));
}

// A listing that does not tell what its entries are, as some shares give.
class UntypedListing : public HookedOperations
{
public:
    // Passes each name on with its type and inode number blanked. The visitor is held by
    // reference, which is enough while the listing runs but not after readNames returns.
    int readNames(int folder, const NameVisitor &each) override
    {
        return HookedOperations::readNames(
                folder,
                [&each](QByteArrayView name, unsigned char, ino_t) { each(name, DT_UNKNOWN, 0); });
    }
};

// What each entry is, is read once for the whole folder where its listing
// tells; where it does not, or cannot be read, each entry is looked up.
template<typename Operations>
void expectOnlyFilesRenamed(bool readFails, const QList<HookedOperations::Call> &perEntry)
{
    FolderFixture folder;
    folder.makeFolder("a_folder");
    folder.write("a_file", "text");
    ASSERT_EQ(::symlink("a_file", folder.pathOf("a_link").constData()), 0);
    Operations operations;
    operations.hook = [&](HookedOperations::Call call, const QByteArray &, const QByteArray &) {
        return readFails && call == HookedOperations::ReadNames ? EIO : 0;
    };
    const int handle = operations.openFolder(folder.path());
    SafeRenamer renamer(operations, handle);
    // Drops what making the renamer asked, so the count below covers the renames alone.
    operations.calls.clear();
    EXPECT_EQ(renamer.rename("a_folder", "b_folder"), notARegularFile);
    EXPECT_EQ(renamer.rename("a_link", "b_link"), notARegularFile);
    EXPECT_EQ(operations.calls.count(HookedOperations::ReadNames), 1) << "read once";
    operations.calls.removeAll(HookedOperations::ReadNames);
    // Two refused entries cost two look-ups at most and no rename. The listing was taken out
    // first, as its place among the calls does not matter.
    EXPECT_EQ(operations.calls, perEntry + perEntry);
    operations.calls.clear();
    EXPECT_EQ(renamer.rename("a_file", "b_file"), 0);
    // The whole list is compared, so a second reading of the folder would fail here. That holds
    // for a listing that could not be read as well: the failure is remembered, not tried again.
    EXPECT_EQ(operations.calls, perEntry + QList { HookedOperations::RenameNoReplace });
    // A case-only rename has its own path through a temporary name, and the refusal must come
    // before that too.
    EXPECT_EQ(renamer.rename("a_folder", "A_FOLDER"), notARegularFile) << "nor a new spelling";
    operations.closeFolder(handle);
    EXPECT_EQ(folder.snapshot(),
              (Snapshot { { "a_folder", "<folder>" },
                          { "a_link", "-> a_file" },
                          { "b_file", "text" } }));
}

TEST(OnlyFiles, AFolderOrLinkIsLeftAsTheFoldersListingTellsIt)
{
    expectOnlyFilesRenamed<HookedOperations>(false, {});
}

TEST(OnlyFiles, WhereTheListingDoesNotTellEachEntryIsLookedUp)
{
    // Two causes with one result: a listing that succeeds without types, and one that fails with
    // EIO.
    expectOnlyFilesRenamed<UntypedListing>(false, { C::Identify });
    expectOnlyFilesRenamed<HookedOperations>(true, { C::Identify });
}

// --- Media that write names first ---------------------------------------------

struct NameOrder
{
    const char *what;
    bool namesFirst;
    QList<HookedOperations::Call> calls;
};

class MovedFile : public testing::TestWithParam<NameOrder>
{
};

// On FAT a power cut soon after a rename would find the new name on an
// empty file: there the moved file is written back before the batch goes on.
TEST_P(MovedFile, IsWrittenBackAtOnceWhereTheMediumWritesNamesFirst)
{
    FolderFixture folder;
    folder.write("a", "photo");
    HookedOperations operations;
    const bool namesFirst = GetParam().namesFirst;
    operations.hook = [&](HookedOperations::Call call, const QByteArray &, const QByteArray &) {
        if (call == HookedOperations::WritesNamesFirst)
            return namesFirst ? HookedOperations::Pretend : 0;
        return 0;
    };
    const int handle = operations.openFolder(folder.path());
    // Cleared before the renamer is made, unlike in the tests above, because the question about
    // the order of writing is among the expected calls.
    operations.calls.clear();
    SafeRenamer renamer(operations, handle);
    EXPECT_EQ(renamer.rename("a", "b"), 0);
    operations.closeFolder(handle);
    EXPECT_EQ(operations.mediumCalls(), GetParam().calls);
    EXPECT_EQ(folder.snapshot(), (Snapshot { { "b", "photo" } }));
}

// The flush has to come after the rename and before rename returns, so that a caller does not
// start on the next file with this one unwritten. Elsewhere the three extra calls would slow each
// file down for nothing.
INSTANTIATE_TEST_SUITE_P(
        Rename, MovedFile,
        testing::Values(NameOrder { "elsewhere",
                                    false,
                                    { C::WritesNamesFirst, C::ReadNames, C::RenameNoReplace } },
                        NameOrder { "names_first",
                                    true,
                                    { C::WritesNamesFirst, C::ReadNames, C::RenameNoReplace,
                                      C::OpenSource, C::FlushFile, C::CloseFile } }),
        [](const auto &info) { return std::string(info.param.what); });

} // namespace
