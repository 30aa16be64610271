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
    };
    for (const Case &c : cases)
        EXPECT_EQ(displayName(c.bytes), c.shown) << c.bytes.toStdString();
}

} // namespace
