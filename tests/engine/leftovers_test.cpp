#include "batchjournal.h"
#include "caseinsensitivefolder.h"
#include "leftovers.h"
#include "saferename.h"

#include <gtest/gtest.h>

namespace {

// A folder that ignores case, with the journal of a batch that no longer runs.
class FolderWithJournal : public CaseInsensitiveFolder
{
public:
    QByteArray journal;

    QList<QByteArray> journalNames() override
    {
        return journal.isEmpty() ? QList<QByteArray>() : QList<QByteArray> { "1-0-1.journal" };
    }
    int openJournal(const QByteArray &, QByteArray &content) override
    {
        content = journal;
        return 5;
    }
    int removeJournal(const QByteArray &) override
    {
        journal.clear();
        return 0;
    }
};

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
    FolderWithJournal folder;
    folder.entries = GetParam().before;
    folder.journal = BatchJournal::encode("/card", { GetParam().step });
    SafeRenamer renamer(folder, 3);
    putLeftoversRight(renamer, "/card/"); // as the folder list may spell it
    QList<QByteArray> names = folder.names();
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, GetParam().after);
    EXPECT_TRUE(folder.journal.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
        Steps, Leftovers,
        testing::Values(
                Leftover { "claim_removed",
                           { { "a.jpg", "photo" }, { "b.jpg", "" } },
                           { PendingStep::Claim, "a.jpg", "b.jpg", {} },
                           { "a.jpg" } },
                Leftover { "claim_filled_by_the_rename_kept",
                           { { "b.jpg", "photo" } },
                           { PendingStep::Claim, "a.jpg", "b.jpg", {} },
                           { "b.jpg" } },
                Leftover { "claim_written_into_by_another_program_kept",
                           { { "a.jpg", "photo" }, { "b.jpg", "theirs" } },
                           { PendingStep::Claim, "a.jpg", "b.jpg", {} },
                           { "a.jpg", "b.jpg" } },
                // An empty file whose new spelling the medium finds as itself.
                Leftover { "new_spelling_of_an_empty_file_kept",
                           { { "img.jpg", "" } },
                           { PendingStep::Claim, "img.jpg", "IMG.jpg", {} },
                           { "img.jpg" } },
                Leftover { "temporary_back_to_the_old_name",
                           { { ".img.jpg.velnix-1-0", "photo" } },
                           { PendingStep::Temporary, "img.jpg", "IMG.jpg", ".img.jpg.velnix-1-0" },
                           { "img.jpg" } },
                Leftover { "temporary_on_to_the_new_name_where_the_old_is_taken",
                           { { ".a.velnix-1-0", "photo" }, { "a", "theirs" } },
                           { PendingStep::Temporary, "a", "b", ".a.velnix-1-0" },
                           { "a", "b" } },
                Leftover { "temporary_to_a_visible_name_where_both_are_taken",
                           { { ".a.jpg.velnix-1-0", "photo" },
                             { "a.jpg", "theirs" },
                             { "b.jpg", "theirs too" } },
                           { PendingStep::Temporary, "a.jpg", "b.jpg", ".a.jpg.velnix-1-0" },
                           { "a (2).jpg", "a.jpg", "b.jpg" } },
                Leftover { "unfinished_copy_removed",
                           { { "a", "photo" }, { ".b.velnix-1-0.part", "pho" } },
                           { PendingStep::Part, {}, "b", ".b.velnix-1-0.part" },
                           { "a" } },
                Leftover { "probe_removed",
                           { { ".velnix-case-1-0", "" } },
                           { PendingStep::Probe, {}, {}, ".velnix-case-1-0" },
                           {} }),
        [](const auto &info) { return std::string(info.param.what); });

struct EarlierBoot
{
    const char *what;
    QList<CaseInsensitiveFolder::Entry> before;
    QList<QByteArray> after;
};

class LeftByAnEarlierBoot : public testing::TestWithParam<EarlierBoot>
{
};

// After a power cut the journal may be lost, or older than what the medium
// kept; the hidden names of a batch of an earlier boot then tell enough.
TEST_P(LeftByAnEarlierBoot, IsPutRightWithoutAJournal)
{
    FolderWithJournal folder; // this boot is 0123abcd, and there is no journal
    folder.entries = GetParam().before;
    SafeRenamer renamer(folder, 3);
    putLeftoversRight(renamer, "/card");
    QList<QByteArray> names = folder.names();
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, GetParam().after);
}

INSTANTIATE_TEST_SUITE_P(
        Names, LeftByAnEarlierBoot,
        testing::Values(
                EarlierBoot { "temporary_back_to_the_old_name",
                              { { ".img.jpg.velnix-89abcdef-7-0", "photo" } },
                              { "img.jpg" } },
                EarlierBoot { "temporary_to_a_visible_name_where_the_old_is_taken",
                              { { ".a.jpg.velnix-89abcdef-7-3", "photo" }, { "a.jpg", "theirs" } },
                              { "a (2).jpg", "a.jpg" } },
                EarlierBoot { "temporary_too_long_for_its_name_made_visible",
                              { { ".velnix-89abcdef-7-0", "photo" } },
                              { "velnix-89abcdef-7-0" } },
                EarlierBoot { "unfinished_copy_removed",
                              { { "a", "photo" }, { ".b.velnix-89abcdef-7-0.part", "pho" } },
                              { "a" } },
                EarlierBoot { "probe_removed", { { ".velnix-case-89abcdef-7-0", "" } }, {} },
                EarlierBoot { "probe_with_content_kept",
                              { { ".velnix-case-89abcdef-7-0", "x" } },
                              { ".velnix-case-89abcdef-7-0" } },
                // A batch of this boot may still run; its journal speaks for it.
                EarlierBoot { "this_boots_temporary_kept",
                              { { ".a.velnix-0123abcd-7-0", "photo" } },
                              { ".a.velnix-0123abcd-7-0" } },
                EarlierBoot { "temporary_that_names_no_boot_kept",
                              { { ".a.velnix-7-0", "photo" } },
                              { ".a.velnix-7-0" } },
                EarlierBoot { "other_hidden_files_kept",
                              { { ".a.velnix-89abcdef-x-0", "x" }, { ".hidden", "y" } },
                              { ".a.velnix-89abcdef-x-0", ".hidden" } }),
        [](const auto &info) { return std::string(info.param.what); });

} // namespace
