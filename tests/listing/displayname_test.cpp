/*
 * Checks how a file name's raw bytes become text for showing, and how that text is split again
 * into plain stretches and escapes. The first test runs a table of byte strings through
 * displayName alone. The second feeds displayName's result to displayParts, so it relies on the
 * escaped form the table pins down.
 */
#include "displayname.h"
#include "folderfixture.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

TEST(DisplayName, ShowsEveryByteVisiblyAndUnambiguously)
{
    struct Case
    {
        QByteArray bytes;
        // Backslashes here are doubled once by C++, so four in the source are the two shown for
        // one real backslash.
        QString shown;
    };
    const Case cases[] = {
        { "memo.txt", u"memo.txt"_s },
        { "写真 2026.jpg", u"写真 2026.jpg"_s },
        { "line1\nline2.txt", u"line1\\nline2.txt"_s },
        { "tab\there.txt", u"tab\\there.txt"_s },
        { "cr\r.txt", u"cr\\r.txt"_s },
        { "esc\x1b[31m.txt", u"esc\\x1B[31m.txt"_s },
        { "del\x7f.txt", u"del\\x7F.txt"_s },
        { "bad\xff\xfename.txt", u"bad\\xFF\\xFEname.txt"_s },
        { "caf\xe9.txt", u"caf\\xE9.txt"_s }, // Latin-1
        { "trunc\xe5\x86", u"trunc\\xE5\\x86"_s }, // a cut-off character
        { "over\xc0\xaf", u"over\\xC0\\xAF"_s }, // overlong "/"
        { "sur\xed\xa0\x80", u"sur\\xED\\xA0\\x80"_s }, // a lone surrogate
        { "c1\xc2\x85.txt", u"c1\\u0085.txt"_s },
        { "gpj.\xe2\x80\xae"
          "exe",
          u"gpj.\\u202Eexe"_s }, // right-to-left override
        // What is really in a name is escaped too, so nothing looks alike.
        { "back\\slash", u"back\\\\slash"_s },
        { "back\\xFF", u"back\\\\xFF"_s },
        { "pic\xe2\x90\x8a.txt", u"pic␊.txt"_s }, // a picture, not a newline
        { "back\\n", u"back\\\\n"_s },
        { "emoji\xf0\x9f\x93\xb7.jpg", u"emoji📷.jpg"_s },
        // Invisible and line-breaking characters, and spaces at the end.
        { "zero\xe2\x80\x8bwidth.txt", u"zero\\u200Bwidth.txt"_s },
        { "join\xe2\x80\x8d.txt", u"join\\u200D.txt"_s },
        { "\xef\xbb\xbf"
          "bom.txt",
          u"\\uFEFFbom.txt"_s },
        { "soft\xc2\xadhyphen", u"soft\\u00ADhyphen"_s },
        { "arabic\xd8\x9cmark", u"arabic\\u061Cmark"_s },
        { "line\xe2\x80\xa8sep", u"line\\u2028sep"_s },
        { "para\xe2\x80\xa9sep", u"para\\u2029sep"_s },
        { "tag\xf3\xa0\x80\x81", u"tag\\U000E0001"_s },
        { "memo.txt  ", u"memo.txt\\x20\\x20"_s },
        { "memo .txt", u"memo .txt"_s },
        { "メモ\xe3\x80\x80", u"メモ\\u3000"_s },
        { "yen\xc2\xa5", u"yen¥"_s },
    };
    for (const Case &c : cases)
        EXPECT_EQ(displayName(c.bytes), c.shown) << c.bytes.toStdString();
}

TEST(DisplayName, PartsTellEscapesFromTheNamesOwnText)
{
    EXPECT_EQ(displayParts(displayName("zero\xe2\x80\x8bwidth\n")),
              (QList<DisplayPart> { { u"zero"_s, false },
                                    { u"\\u200B"_s, true },
                                    { u"width"_s, false },
                                    { u"\\n"_s, true } }));
    EXPECT_EQ(displayParts(displayName("back\\u200B¥")),
              (QList<DisplayPart> { { u"back\\u200B¥"_s, false } }))
            << "a name's own backslash is no escape";
    // Neighbouring escapes stay separate parts: the bad byte and the space at the end are not
    // joined.
    EXPECT_EQ(displayParts(displayName("bad\xff ")),
              (QList<DisplayPart> {
                      { u"bad"_s, false }, { u"\\xFF"_s, true }, { u"\\x20"_s, true } }));
}

} // namespace
