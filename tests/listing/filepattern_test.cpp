/*
 * Checks which file names a typed pattern accepts, and which patterns are refused outright.
 * Matching goes in two steps: parse gives an optional pattern, and only a pattern that parsed is
 * asked about names. The first test covers matching, the second the refusals.
 */
#include "filepattern.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

TEST(FilePattern, MatchesAsAFileListDoes)
{
    struct Case
    {
        QString pattern;
        QString name;
        bool matches;
    };
    // An empty pattern and "*.*" take even a name without a dot. A semicolon separates
    // alternatives, and a space after it is ignored. Case does not count, but full-width letters
    // differ from ASCII ones.
    const Case cases[] = {
        { u"*.*"_s, u"memo.txt"_s, true },
        { u"*.*"_s, u"Makefile"_s, true },
        { u""_s, u"Makefile"_s, true },
        { u"*.txt"_s, u"memo.txt"_s, true },
        { u"*.txt"_s, u"memo.TXT"_s, true },
        { u"*.txt"_s, u"memo.txt.bak"_s, false },
        { u"memo?.txt"_s, u"memo1.txt"_s, true },
        { u"memo?.txt"_s, u"memo12.txt"_s, false },
        { u"*.jpg;*.png"_s, u"a.PNG"_s, true },
        { u"*.jpg; *.png"_s, u"a.png"_s, true },
        { u"*.jpg;*.png"_s, u"a.gif"_s, false },
        { u"写真*"_s, u"写真_01.jpg"_s, true },
        { u"ＡＢＣ*"_s, u"ABC.txt"_s, false },
        // Only "*" and "?" are wildcards: a name can be typed as it is.
        { u"[ab]*"_s, u"b.txt"_s, false },
        { u"[ab]*"_s, u"[ab]c.txt"_s, true },
        { u"[2024]旅行.jpg"_s, u"[2024]旅行.jpg"_s, true },
        { u"[2024]旅行.jpg"_s, u"2旅行.jpg"_s, false },
        { u"[*"_s, u"[2024]旅行.jpg"_s, true },
        { u"[!a]*"_s, u"b.txt"_s, false },
        { u"a\\*"_s, u"a\\b"_s, true },
        { u"{a,b}.txt"_s, u"{a,b}.txt"_s, true },
        { u"(.+)"_s, u"(.+)"_s, true },
        { u"(.+)"_s, u"abc"_s, false },
        // "?" takes one character, also one outside the 16-bit range, and
        // "*" runs over line breaks.
        { u"?.jpg"_s, u"📷.jpg"_s, true },
        { u"a*b"_s, u"a\nb"_s, true },
    };
    for (const Case &c : cases) {
        const std::optional<FilePattern> pattern = FilePattern::parse(c.pattern);
        // Stops the test here, since the next line dereferences the optional, which must not be
        // empty.
        ASSERT_TRUE(pattern) << c.pattern.toStdString();
        EXPECT_EQ(pattern->matches(c.name), c.matches)
                << c.pattern.toStdString() << " on " << c.name.toStdString();
    }
}

TEST(FilePattern, RefusesPatternsWithAFolder)
{
    // One slash is enough, wherever it stands and even beside a wildcard.
    for (const QString &text : { u"a/b"_s, u"/"_s, u"../*"_s })
        EXPECT_FALSE(FilePattern::parse(text)) << text.toStdString();
}

} // namespace
