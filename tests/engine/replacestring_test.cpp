#include "replacestring.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <random>

using namespace Qt::StringLiterals;

namespace {

struct ReplaceCase
{
    const char16_t *target;
    const char16_t *from;
    const char16_t *to;
    const char16_t *expected;
};

class ReplaceStringTable : public testing::TestWithParam<ReplaceCase>
{
};

TEST_P(ReplaceStringTable, GivesExpectedName)
{
    const ReplaceCase &c = GetParam();
    EXPECT_EQ(ReplaceString(QString::fromUtf16(c.target), QString::fromUtf16(c.from),
                            QString::fromUtf16(c.to)),
              QString::fromUtf16(c.expected));
}

INSTANTIATE_TEST_SUITE_P(
        EdgeCases, ReplaceStringTable,
        testing::Values(
                ReplaceCase { u"photo.jpeg", u".jpeg", u".jpg", u"photo.jpg" },
                ReplaceCase { u"a", u"a", u"aa", u"aa" },
                ReplaceCase { u"abab", u"ab", u"ba", u"baba" },
                ReplaceCase { u"aaa", u"aa", u"b", u"ba" }, ReplaceCase { u"aaa", u"a", u"", u"" },
                ReplaceCase { u"xaaay", u"a", u"", u"xy" },
                ReplaceCase { u"Readme.TXT", u".txt", u".md", u"Readme.TXT" },
                ReplaceCase { u"ＡＢＣ.txt", u"ABC", u"x", u"ＡＢＣ.txt" },
                ReplaceCase { u"ABC.txt", u"ＡＢＣ", u"x", u"ABC.txt" },
                ReplaceCase { u"ab", u"abc", u"x", u"ab" }, ReplaceCase { u"", u"a", u"b", u"" },
                ReplaceCase { u"memo_a.txt", u"memo", u"note", u"note_a.txt" },
                ReplaceCase { u"写真😀.png", u"😀", u"", u"写真.png" },
                ReplaceCase { u"abc", u"", u"x", u"abc" }, ReplaceCase { u"", u"", u"x", u"" }));

// The replacement exactly as the rebuild loop describes it: 1-based
// positions, the whole text rebuilt for each occurrence.
QString rebuildLoopReplace(QString T, const QString &FromString, const QString &ToString)
{
    const qsizetype lf = FromString.size();
    const qsizetype lr = ToString.size();
    auto inStr = [](qsizetype start, const QString &text, const QString &search) -> qsizetype {
        if (start > text.size())
            return 0;
        return text.indexOf(search, start - 1, Qt::CaseSensitive) + 1;
    };
    qsizetype p = inStr(1, T, FromString);
    while (p != 0) {
        T = T.left(p - 1) + ToString + T.right(T.size() - p - lf + 1);
        p = inStr(p + lr, T, FromString);
    }
    return T;
}

TEST(ReplaceStringRandom, MatchesTheRebuildLoop)
{
    // A small alphabet so that occurrences are frequent; é, a full-width Ａ
    // and a surrogate pair check that units are compared exactly.
    const QStringList alphabet = { u"a"_s, u"b"_s, u"A"_s, u"é"_s, u"Ａ"_s, u"😀"_s };
    std::mt19937 random(20261212);
    auto randomText = [&](int minTokens, int maxTokens) {
        const int tokens = std::uniform_int_distribution<int>(minTokens, maxTokens)(random);
        QString text;
        for (int i = 0; i < tokens; ++i)
            text += alphabet.at(std::uniform_int_distribution<int>(0, alphabet.size() - 1)(random));
        return text;
    };
    for (int round = 0; round < 50000; ++round) {
        const QString target = randomText(0, 12);
        const QString from = randomText(1, 3);
        const QString to = randomText(0, 3);
        ASSERT_EQ(ReplaceString(target, from, to), rebuildLoopReplace(target, from, to))
                << "target " << target.toStdString() << " from " << from.toStdString() << " to "
                << to.toStdString();
    }
}

TEST(ReplaceStringGrowth, LongNamesWithManyOccurrences)
{
    const QString target = QString(u"ab"_s).repeated(50000);
    const QString result = ReplaceString(target, u"a"_s, u"xyz"_s);
    EXPECT_EQ(result, QString(u"xyzb"_s).repeated(50000));
}

} // namespace
