#include "batchjournal.h"
#include "caseinsensitivefolder.h"
#include "leftovers.h"
#include "saferename.h"

#include <gtest/gtest.h>

namespace {

// A card that ignores case, with journals of batches that no longer run.
class Card : public CaseInsensitiveFolder
{
public:
    bool shared = false;

    FolderPlace placeOf(int) override { return { "card", "/media/card", shared }; }

    void leaveJournal(const QList<PendingStep> &steps, const QByteArray &boot = "0123abcd",
                      const QByteArray &folder = "card", const QByteArray &path = "/media/card")
    {
        journals.insert(QByteArray::number(journals.size() + 1) + "-0-9.journal",
                        BatchJournal::encode({ folder, path, boot, steps }));
    }

    QList<QByteArray> sortedNames() const
    {
        QList<QByteArray> sorted = names();
        std::sort(sorted.begin(), sorted.end());
        return sorted;
    }
};

FileIdentity claimOn(Card &card, const QByteArray &name)
{
    FileIdentity identity;
    card.identify(3, name, identity);
    return identity;
}

struct Leftover
{
    const char *what;
    QList<CaseInsensitiveFolder::Entry> before;
    PendingStep step;
    QList<QByteArray> after;
};

class Leftovers : public testing::TestWithParam<Leftover>
{
};

TEST_P(Leftovers, ArePutRightWithoutTouchingAnyoneElsesFile)
{
    Card card;
    card.entries = GetParam().before;
    card.leaveJournal({ GetParam().step });
    putLeftoversRight(card, 3);
    EXPECT_EQ(card.sortedNames(), GetParam().after);
    EXPECT_TRUE(card.journals.isEmpty());
    EXPECT_TRUE(card.trashed.isEmpty()) << "a batch of this boot frees what it made";
}

INSTANTIATE_TEST_SUITE_P(
        Steps, Leftovers,
        testing::Values(
                Leftover { "claim_removed",
                           { { "a.jpg", "photo" }, { "b.jpg", "" } },
                           { LeftoverKind::Claim, "a.jpg", "b.jpg", {}, {} },
                           { "a.jpg" } },
                Leftover { "claim_filled_by_the_rename_kept",
                           { { "b.jpg", "photo" } },
                           { LeftoverKind::Claim, "a.jpg", "b.jpg", {}, {} },
                           { "b.jpg" } },
                Leftover { "claim_written_into_by_another_program_kept",
                           { { "a.jpg", "photo" }, { "b.jpg", "theirs" } },
                           { LeftoverKind::Claim, "a.jpg", "b.jpg", {}, {} },
                           { "a.jpg", "b.jpg" } },
                // Noted as made, but the empty file there now is another.
                Leftover { "empty_file_that_is_not_the_claim_made_kept",
                           { { "a.jpg", "photo" }, { "b.jpg", "" } },
                           { LeftoverKind::Claim,
                             "a.jpg",
                             "b.jpg",
                             {},
                             { 1, 42, S_IFREG, 0, { 1700000000, 0 } } },
                           { "a.jpg", "b.jpg" } },
                // The card mounted again: its driver numbers the claim anew,
                // and the time it was made tells it.
                Leftover { "claim_numbered_anew_removed",
                           { { "a.jpg", "photo" }, { "b.jpg", "" } },
                           { LeftoverKind::Claim, "a.jpg", "b.jpg", {}, { 1, 42, S_IFREG, 0 } },
                           { "a.jpg" } },
                // An empty file renamed onto its claim has the claim's time
                // only by chance; it is no longer under its old name.
                Leftover { "empty_file_renamed_onto_its_claim_kept",
                           { { "b.jpg", "" } },
                           { LeftoverKind::Claim, "a.jpg", "b.jpg", {}, { 1, 42, S_IFREG, 0 } },
                           { "b.jpg" } },
                // An empty file whose new spelling the medium finds as itself.
                Leftover { "new_spelling_of_an_empty_file_kept",
                           { { "img.jpg", "" } },
                           { LeftoverKind::Claim, "img.jpg", "IMG.jpg", {}, {} },
                           { "img.jpg" } },
                Leftover { "temporary_back_to_the_old_name",
                           { { ".img.jpg.velnix-0123abcd-9-0", "photo" } },
                           { LeftoverKind::Moving,
                             "img.jpg",
                             "IMG.jpg",
                             ".img.jpg.velnix-0123abcd-9-0",
                             {} },
                           { "img.jpg" } },
                Leftover { "temporary_on_to_the_new_name_where_the_old_is_taken",
                           { { ".a.velnix-0123abcd-9-0", "photo" }, { "a", "theirs" } },
                           { LeftoverKind::Moving, "a", "b", ".a.velnix-0123abcd-9-0", {} },
                           { "a", "b" } },
                Leftover { "temporary_to_a_visible_name_where_both_are_taken",
                           { { ".a.jpg.velnix-0123abcd-9-0", "photo" },
                             { "a.jpg", "theirs" },
                             { "b.jpg", "theirs too" } },
                           { LeftoverKind::Moving,
                             "a.jpg",
                             "b.jpg",
                             ".a.jpg.velnix-0123abcd-9-0",
                             {} },
                           { "a (2).jpg", "a.jpg", "b.jpg" } },
                Leftover { "unfinished_copy_removed",
                           { { "a", "photo" }, { ".b.velnix-0123abcd-9-0.part", "pho" } },
                           { LeftoverKind::Part, {}, "b", ".b.velnix-0123abcd-9-0.part", {} },
                           { "a" } },
                Leftover { "probe_removed",
                           { { ".velnix-case-0123abcd-9-0", "" } },
                           { LeftoverKind::Probe, {}, {}, ".velnix-case-0123abcd-9-0", {} },
                           {} }),
        [](const auto &info) { return std::string(info.param.what); });

TEST(Leftovers, AClaimNotedAsMadeIsRemovedWhileItIsThatFile)
{
    Card card;
    card.add("a.jpg", "photo");
    card.add("b.jpg", "");
    card.leaveJournal({ { LeftoverKind::Claim, "a.jpg", "b.jpg", {}, claimOn(card, "b.jpg") } });
    putLeftoversRight(card, 3);
    EXPECT_EQ(card.sortedNames(), QList<QByteArray> { "a.jpg" });
}

// A journal names what its batch made; one that names anything else is not
// followed, wherever it came from.
struct Untrusted
{
    const char *what;
    PendingStep step;
};

class UntrustedJournal : public testing::TestWithParam<Untrusted>
{
};

TEST_P(UntrustedJournal, IsSetAsideAndTouchesNothing)
{
    Card card;
    card.add("photo2.jpg", "mine");
    card.add("x", "");
    card.add(".notes.txt", "hidden but mine");
    card.add(".a.velnix-0123abcd-9-0", "");
    const QList<CaseInsensitiveFolder::Entry> before = card.entries;
    card.leaveJournal({ GetParam().step });
    const LeftoversReport report = putLeftoversRight(card, 3);
    EXPECT_EQ(card.names(),
              (QList<QByteArray> { "photo2.jpg", "x", ".notes.txt", ".a.velnix-0123abcd-9-0" }));
    EXPECT_EQ(report.putRight, 0);
    EXPECT_EQ(card.journalsSetAside.size(), 1);
}

INSTANTIATE_TEST_SUITE_P(
        Steps, UntrustedJournal,
        testing::Values(
                Untrusted { "claim_above_the_folder",
                            { LeftoverKind::Claim, "photo2.jpg", "../x", {}, {} } },
                Untrusted { "claim_by_an_absolute_path",
                            { LeftoverKind::Claim, "photo2.jpg", "/etc/x", {}, {} } },
                Untrusted { "claim_in_a_subfolder",
                            { LeftoverKind::Claim, "photo2.jpg", "sub/x", {}, {} } },
                Untrusted { "claim_of_the_folder_itself",
                            { LeftoverKind::Claim, "photo2.jpg", ".", {}, {} } },
                Untrusted { "claim_of_someone_elses_hidden_file",
                            { LeftoverKind::Claim, "photo2.jpg", ".notes.txt", {}, {} } },
                Untrusted { "copy_under_a_visible_name",
                            { LeftoverKind::Part, {}, "b", "photo2.jpg", {} } },
                Untrusted { "copy_under_a_temporary_of_another_kind",
                            { LeftoverKind::Part, {}, "b", ".a.velnix-0123abcd-9-0", {} } },
                Untrusted { "probe_under_a_visible_name",
                            { LeftoverKind::Probe, {}, {}, "x", {} } },
                Untrusted { "temporary_moved_out_of_the_folder",
                            { LeftoverKind::Moving, "../x", "y", ".a.velnix-0123abcd-9-0", {} } },
                Untrusted { "temporary_that_is_someone_elses_hidden_file",
                            { LeftoverKind::Moving, "notes.txt", "n.txt", ".notes.txt", {} } },
                Untrusted { "link_out_of_the_folder",
                            { LeftoverKind::Link, "/tmp/x", "photo2.jpg", {}, {} } }),
        [](const auto &info) { return std::string(info.param.what); });

TEST(UntrustedJournal, ATornOrForeignJournalIsSetAsideAndAnEmptyOneRemoved)
{
    Card card;
    card.add(".b.velnix-0123abcd-9-0.part", "pho");
    const QByteArray whole = BatchJournal::encode(
            { "card",
              "/media/card",
              "0123abcd",
              { { LeftoverKind::Part, {}, "b", ".b.velnix-0123abcd-9-0.part", {} } } });
    card.journals.insert("1-0-1.journal", whole.left(whole.size() - 3));
    card.journals.insert("2-0-1.journal", "rm -rf ~\n");
    card.journals.insert("3-0-1.journal", {});
    putLeftoversRight(card, 3);
    EXPECT_EQ(card.names(), QList<QByteArray> { ".b.velnix-0123abcd-9-0.part" });
    std::sort(card.journalsSetAside.begin(), card.journalsSetAside.end());
    EXPECT_EQ(card.journalsSetAside, (QList<QByteArray> { "1-0-1.journal", "2-0-1.journal" }));
    EXPECT_TRUE(card.journals.isEmpty());
}

TEST(Leftovers, AJournalOfAnotherFolderIsKeptAndItsNamesLeftAlone)
{
    Card card;
    card.add(".b.velnix-0123abcd-9-0.part", "pho");
    card.leaveJournal({ { LeftoverKind::Part, {}, "b", ".b.velnix-0123abcd-9-0.part", {} } },
                      "0123abcd", "other card", "/media/other");
    putLeftoversRight(card, 3);
    EXPECT_EQ(card.names(), QList<QByteArray> { ".b.velnix-0123abcd-9-0.part" });
    EXPECT_EQ(card.journals.size(), 1);
}

// The same card mounted again elsewhere, or reached through a link: one of
// the two ways of naming its folder is still the same.
TEST(Leftovers, AJournalIsFoundByTheFoldersPlaceOrItsPath)
{
    for (const auto &[place, path] : { std::pair<QByteArray, QByteArray> { "card", "/media/CARD1" },
                                       { "card remade", "/media/card" } }) {
        Card card;
        card.add(".b.velnix-0123abcd-9-0.part", "pho");
        card.leaveJournal({ { LeftoverKind::Part, {}, "b", ".b.velnix-0123abcd-9-0.part", {} } },
                          "0123abcd", place, path);
        putLeftoversRight(card, 3);
        EXPECT_TRUE(card.names().isEmpty()) << place.constData() << " " << path.constData();
    }
}

TEST(Leftovers, AJournalWhoseBatchStillRunsIsLeftAlone)
{
    Card card;
    card.add(".b.velnix-0123abcd-9-0.part", "pho");
    BatchJournal running(card, 3);
    BatchJournal::Step step
            = running.begin({ LeftoverKind::Part, {}, "b", ".b.velnix-0123abcd-9-0.part", {} });
    putLeftoversRight(card, 3);
    EXPECT_EQ(card.names(), QList<QByteArray> { ".b.velnix-0123abcd-9-0.part" });
    step.finish();
}

// A step that cannot be put right now stays for the next opening.
TEST(Leftovers, AStepTheMediumRefusesStaysInItsJournal)
{
    Card card;
    card.add(".img.jpg.velnix-0123abcd-9-0", "photo");
    card.leaveJournal(
            { { LeftoverKind::Moving, "img.jpg", "IMG.jpg", ".img.jpg.velnix-0123abcd-9-0", {} } });
    card.renameFault = [](const QByteArray &, const QByteArray &) { return EROFS; };
    putLeftoversRight(card, 3);
    EXPECT_EQ(card.names(), QList<QByteArray> { ".img.jpg.velnix-0123abcd-9-0" });
    ASSERT_EQ(card.journals.size(), 1);

    card.renameFault = nullptr; // writable again
    putLeftoversRight(card, 3);
    EXPECT_EQ(card.names(), QList<QByteArray> { "img.jpg" });
    EXPECT_TRUE(card.journals.isEmpty());
}

// After a power cut the medium may not have been checked: what a batch of
// an earlier boot made may share its clusters with a named file, and goes
// to the trash instead of being freed.
TEST(Leftovers, WhatABatchOfAnEarlierBootMadeGoesToTheTrash)
{
    Card card;
    card.add("a.jpg", "photo");
    card.add(".b.velnix-89abcdef-9-0.part", "pho");
    card.add(".velnix-case-89abcdef-9-1", "");
    card.leaveJournal({ { LeftoverKind::Probe, {}, {}, ".velnix-case-89abcdef-9-1", {} },
                        { LeftoverKind::Part, {}, "b", ".b.velnix-89abcdef-9-0.part", {} } },
                      "89abcdef");
    putLeftoversRight(card, 3);
    EXPECT_EQ(card.names(), QList<QByteArray> { "a.jpg" });
    EXPECT_EQ(card.trashed,
              (QList<QByteArray> { ".b.velnix-89abcdef-9-0.part", ".velnix-case-89abcdef-9-1" }));
}

// Left until the medium has been checked (which empties one of the two
// entries of a copy cut short while being named), then put right.
TEST(Leftovers, ACopyOfAnEarlierBootBesideANamedCopyOfItsSizeWaits)
{
    Card card;
    card.add("a.jpg", "photo");
    card.add("b.jpg", "photo");
    card.add(".b.jpg.velnix-89abcdef-9-0.part", "photo");
    card.leaveJournal(
            { { LeftoverKind::Part, {}, "b.jpg", ".b.jpg.velnix-89abcdef-9-0.part", {} } },
            "89abcdef");
    putLeftoversRight(card, 3);
    EXPECT_EQ(card.names().size(), 3);
    EXPECT_EQ(card.journals.size(), 1);

    card.entries.last().content.clear(); // as the check of the medium leaves it
    putLeftoversRight(card, 3);
    EXPECT_EQ(card.names(), (QList<QByteArray> { "a.jpg", "b.jpg" }));
    EXPECT_EQ(card.trashed, QList<QByteArray> { ".b.jpg.velnix-89abcdef-9-0.part" });
    EXPECT_TRUE(card.journals.isEmpty());
}

// Without a journal too. A share's server checks its own disk: there the
// copy goes once the user has said so.
TEST(LeftByAnEarlierBoot, ACopyBesideANamedCopyOfItsSizeWaitsOnlyOnALocalMedium)
{
    for (const bool shared : { false, true }) {
        Card card;
        card.shared = shared;
        card.add("a", "photo");
        card.add(".b.velnix-89abcdef-7-0.part", "photo");
        card.add("b", "photo");
        LeftoversRequest request;
        request.userSaidSo = true;
        putLeftoversRight(card, 3, request);
        const QList<QByteArray> kept = { ".b.velnix-89abcdef-7-0.part", "a", "b" };
        const QList<QByteArray> trashed = { "a", "b" };
        EXPECT_EQ(card.sortedNames(), shared ? trashed : kept) << shared;
        EXPECT_EQ(card.trashed.size(), shared ? 1 : 0) << shared;
    }
}

struct EarlierBoot
{
    const char *what;
    QList<CaseInsensitiveFolder::Entry> before;
    QList<QByteArray> after;
    QList<QByteArray> trashed;
};

class LeftByAnEarlierBoot : public testing::TestWithParam<EarlierBoot>
{
};

// After a power cut the journal may be lost, or older than what the medium
// kept; the hidden names of a batch of an earlier boot then tell enough,
// on a medium that only this machine reaches.
TEST_P(LeftByAnEarlierBoot, IsPutRightWithoutAJournalOnALocalMedium)
{
    Card card; // this boot is 0123abcd, and there is no journal
    card.entries = GetParam().before;
    putLeftoversRight(card, 3);
    EXPECT_EQ(card.sortedNames(), GetParam().after);
    EXPECT_EQ(card.trashed, GetParam().trashed);
}

// On a share another machine may be in the middle of that batch: its
// names are shown to the user, and nothing is done without a word.
TEST_P(LeftByAnEarlierBoot, IsLeftToTheUserOnAShare)
{
    Card card;
    card.shared = true;
    card.entries = GetParam().before;
    const QList<QByteArray> before = card.sortedNames();
    const LeftoversReport report = putLeftoversRight(card, 3);
    EXPECT_EQ(card.sortedNames(), before);
    EXPECT_EQ(report.awaitingWord.size(), 1); // each case has one such name

    LeftoversRequest request;
    request.userSaidSo = true;
    putLeftoversRight(card, 3, request);
    EXPECT_EQ(card.sortedNames(), GetParam().after);
}

INSTANTIATE_TEST_SUITE_P(
        Names, LeftByAnEarlierBoot,
        testing::Values(
                EarlierBoot { "temporary_back_to_the_old_name",
                              { { ".img.jpg.velnix-89abcdef-7-0", "photo" } },
                              { "img.jpg" },
                              {} },
                EarlierBoot { "temporary_to_a_visible_name_where_the_old_is_taken",
                              { { ".a.jpg.velnix-89abcdef-7-3", "photo" }, { "a.jpg", "theirs" } },
                              { "a (2).jpg", "a.jpg" },
                              {} },
                EarlierBoot { "temporary_too_long_for_its_name_made_visible",
                              { { ".velnix-89abcdef-7-0", "photo" } },
                              { "velnix-89abcdef-7-0" },
                              {} },
                EarlierBoot { "unfinished_copy_to_the_trash",
                              { { "a", "photo" }, { ".b.velnix-89abcdef-7-0.part", "pho" } },
                              { "a" },
                              { ".b.velnix-89abcdef-7-0.part" } },
                EarlierBoot { "probe_to_the_trash",
                              { { ".velnix-case-89abcdef-7-0", "" } },
                              {},
                              { ".velnix-case-89abcdef-7-0" } }),
        [](const auto &info) { return std::string(info.param.what); });

TEST(LeftByAnEarlierBoot, NamesNoBatchOfAnotherBootLeftAreKept)
{
    for (const QByteArray name : { ".velnix-case-89abcdef-7-0", // a probe with content
                                   ".a.velnix-0123abcd-7-0", // this boot's: its journal speaks
                                   ".a.velnix-7-0", // no boot in it
                                   ".a.velnix-89abcdef-x-0", ".hidden" }) {
        Card card;
        card.add(name, "x");
        putLeftoversRight(card, 3);
        EXPECT_EQ(card.names(), QList<QByteArray> { name }) << name.constData();
        EXPECT_TRUE(card.trashed.isEmpty());
    }
}

// Where the journal cannot be written, no step that needs one is taken:
// the file stays as it is, and nothing is hidden.
TEST(WithoutAJournal, NoFileIsHiddenOrClaimed)
{
    for (const auto &[from, to] :
         { std::pair<QByteArray, QByteArray> { "img.jpg", "IMG.jpg" }, { "img.jpg", "pic.jpg" } }) {
        Card card;
        card.journalsWritable = false;
        card.add("img.jpg", "photo");
        SafeRenamer renamer(card, 3);
        EXPECT_EQ(renamer.rename(from, to), noJournal) << to.constData();
        EXPECT_EQ(card.names(), QList<QByteArray> { "img.jpg" });
    }
}

} // namespace
