/*
 * Checks that a path turned into text and back keeps its bytes, whether or not they are UTF-8. One
 * table of paths runs through two tests, the round trip and the look of the text, and a last test
 * covers two names that ordinary decoding would merge.
 */
#include "pathtext.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

struct PathCase
{
    const char *name;
    QByteArray bytes;
};

class PathTextTable : public testing::TestWithParam<PathCase>
{
};

TEST_P(PathTextTable, ComesBackToTheSameBytes)
{
    const QByteArray &bytes = GetParam().bytes;
    EXPECT_EQ(pathBytes(pathText(bytes)), bytes);
}

TEST_P(PathTextTable, IsPlainTextWhereTheBytesAreUtf8)
{
    const QByteArray &bytes = GetParam().bytes;
    // U+FFFD is right where the bytes really spell it, as in the replacement_character case, which
    // is valid UTF-8 and takes the first branch. Invalid bytes must not produce one, since their
    // values would be lost.
    if (QByteArrayView(bytes).isValidUtf8())
        EXPECT_EQ(pathText(bytes), QString::fromUtf8(bytes));
    else
        EXPECT_FALSE(pathText(bytes).contains(QChar::ReplacementCharacter));
}

INSTANTIATE_TEST_SUITE_P(
        Paths, PathTextTable,
        testing::Values(PathCase { "empty", "" }, PathCase { "ascii", "/home/user/photos" },
                        PathCase { "japanese", "/mnt/写真/2024年" },
                        PathCase { "latin1", "/mnt/caf\xe9/x" },
                        PathCase { "replacement_character", "/mnt/caf\xef\xbf\xbd" },
                        PathCase { "cut_short", "/mnt/trunc\xe5\x86" },
                        PathCase { "cut_short_then_ascii", "/mnt/\xe5\x86z" },
                        PathCase { "overlong_slash", "/mnt/\xc0\xaf" },
                        PathCase { "encoded_surrogate", "/mnt/sur\xed\xb2\x80" },
                        PathCase { "beyond_unicode", "/mnt/\xf4\x90\x80\x80" },
                        PathCase { "lone_continuation", "/\x80\xff" },
                        PathCase { "outside_bmp", "/mnt/\xf0\x90\x82\x80\xf0\x9f\x98\x80" }),
        [](const auto &info) { return std::string(info.param.name); });

TEST(PathText, TellsApartNamesThatDecodeAlike)
{
    // Both show as "caf�" when decoded the usual way.
    EXPECT_NE(pathText("caf\xe9"), pathText("caf\xef\xbf\xbd"));
    // The stray byte 0xE9 becomes the lone surrogate U+DCE9, that is 0xDC00 + 0xE9.
    EXPECT_EQ(pathText("caf\xe9"), u"caf\xDCE9"_s);
}

} // namespace
