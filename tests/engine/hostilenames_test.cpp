// Names that trip up tools: each file is renamed exactly or left untouched,
// never given a lossy, truncated or merged name.

#include "batchcommand.h"
#include "fakeinputs.h"
#include "folderfixture.h"
#include "posixfileoperations.h"

#include <gtest/gtest.h>

#include <QFile>

using namespace Qt::StringLiterals;

namespace {

using Snapshot = std::map<QByteArray, QByteArray>;

// One row gives both runs their input and outcome. The names are raw bytes, so a row can hold ones
// that are not UTF-8, while search and replacement are Unicode text.
struct HostileCase
{
    const char *what;
    QByteArray name;
    QString search, replacement;
    QByteArray expected; // the name after a rename; the old name when refused
};

class HostileNames : public testing::TestWithParam<HostileCase>
{
};

TEST_P(HostileNames, AreRenamedExactlyOrLeftAlone)
{
    const HostileCase &c = GetParam();
    // The index picks the command, 0 to rename and 1 to copy. Each pass gets a folder of its own,
    // so the copy starts from the source alone and not from what the rename left.
    for (const int index : { 0, 1 }) {
        FolderFixture folder;
        folder.write(c.name, "content");
        PosixFileOperations operations;
        SnapshotListing listing(folder.path());
        runBatchCommand(index, listing, FixedFolder(QFile::decodeName(folder.path())),
                        FixedTexts(c.search, c.replacement), operations);
        // The map is keyed by name, so one expectation serves success and refusal. "-rf.txt"
        // copied gives two entries, "-x.txt" and "-rf.txt". For a refused row expected equals
        // name, the insert below finds the key taken, and a single entry remains.
        Snapshot expected { { c.expected, "content" } };
        if (index == 1)
            expected.insert({ c.name, "content" }); // a copy keeps its source
        // The whole folder is compared, so a stray extra file or changed content fails the row as
        // much as a wrong name does.
        EXPECT_EQ(folder.snapshot(), expected) << (index == 0 ? "rename" : "copy");
    }
}

// 251 letters and the four bytes of ".txt" make 255, the longest name common Linux file systems
// take. Turning ".txt" into ".text" would make 256.
const QByteArray name255 = QByteArray(251, 'n') + ".txt";

// Names are spelled as bytes because the normal form matters: "e\xcc\x81" is a letter and a
// combining accent (NFD), "\xc3\xa9" the same é as one character (NFC). A search in either form
// has to match either, but not a part of a character: カ alone does not match カ with a voicing
// mark. The emoji is the pair D83D DE00 in UTF-16, and a search for DE00 alone has to change
// nothing.
INSTANTIATE_TEST_SUITE_P(
        Batch, HostileNames,
        testing::Values(
                HostileCase { "newline", "line\nbreak.txt", u"break"_s, u"end"_s, "line\nend.txt" },
                HostileCase { "newline_made", "a-b", u"-"_s, u"\n"_s, "a\nb" },
                HostileCase { "backslash", "a\\b.txt", u"\\"_s, u"_"_s, "a_b.txt" },
                HostileCase { "leading_dash", "-rf.txt", u"rf"_s, u"x"_s, "-x.txt" },
                HostileCase { "only_spaces", "   ", u" "_s, u"_"_s, "___" },
                HostileCase { "exactly_255_bytes", name255, u"n"_s, u"m"_s,
                              QByteArray(251, 'm') + ".txt" },
                HostileCase { "longer_than_255", name255, u".txt"_s, u".text"_s, name255 },
                HostileCase { "not_utf8", "\xff\xfe-name", u"name"_s, u"x"_s, "\xff\xfe-name" },
                HostileCase { "overlong_utf8", "\xc0\xaf-name", u"name"_s, u"x"_s,
                              "\xc0\xaf-name" },
                HostileCase { "nfd_matched_by_nfc", "cafe\xcc\x81.txt", u"café"_s, u"x"_s,
                              "x.txt" },
                HostileCase { "nfd_matched_by_nfd", "cafe\xcc\x81.txt", u"cafe\u0301"_s, u"x"_s,
                              "x.txt" },
                HostileCase { "nfc_matched_by_nfd", "caf\xc3\xa9.txt", u"cafe\u0301"_s, u"x"_s,
                              "x.txt" },
                HostileCase { "nfd_kept_outside_the_replacement", "cafe\xcc\x81_memo.txt",
                              u"memo"_s, u"note"_s, "cafe\xcc\x81_note.txt" },
                HostileCase { "nfd_voiced_kana_matched_by_nfc",
                              "\xe3\x82\xab\xe3\x82\x99\xe3\x82\xa4\xe3\x83\x88\xe3\x82\x99"
                              "_01.jpg",
                              u"ガイド"_s, u"guide"_s, "guide_01.jpg" },
                HostileCase { "nfd_voiced_kana_not_split", "\xe3\x82\xab\xe3\x82\x99.jpg", u"カ"_s,
                              u"X"_s, "\xe3\x82\xab\xe3\x82\x99.jpg" },
                HostileCase { "combining_mark_stays_with_its_letter", "e\xcc\x81t\xc3\xa9",
                              u"\u0301"_s, u""_s, "e\xcc\x81t\xc3\xa9" },
                HostileCase { "hidden_name_refused", "\xe6\xb2\x96\xe7\xb8\x84.jpg", u"沖縄"_s,
                              u""_s, "\xe6\xb2\x96\xe7\xb8\x84.jpg" },
                HostileCase { "hidden_name_made_refused", "photo.jpg", u"photo"_s, u"."_s,
                              "photo.jpg" },
                HostileCase { "emoji", "\xf0\x9f\x98\x80.png", u"😀"_s, u"smile"_s, "smile.png" },
                HostileCase { "half_an_emoji", "\xf0\x9f\x98\x80.png", u"\xDE00"_s, u""_s,
                              "\xf0\x9f\x98\x80.png" }),
        [](const auto &info) { return std::string(info.param.what); });

} // namespace
