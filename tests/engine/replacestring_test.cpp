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

// --- What looks the same matches -------------------------------------------

// Decomposed (NFD) spellings, as macOS writes names.
const QString gaNfd = u"\u30AB\u3099"_s; // カ + combining voiced mark = ガ
const QString doNfd = u"\u30C8\u3099"_s; // ト + combining voiced mark = ド
const QString paNfd = u"\u30CF\u309A"_s; // ハ + combining semi-voiced mark = パ
const QString eAcuteNfd = u"e\u0301"_s;

INSTANTIATE_TEST_SUITE_P(
        CanonicallyEquivalent, ReplaceStringTable,
        testing::Values(
                // Japanese voiced kana, decomposed in the name, typed precomposed.
                ReplaceCase { u"\u30AB\u3099\u30A4\u30C8\u3099_01.jpg", u"ガイド", u"Guide",
                              u"Guide_01.jpg" },
                // Precomposed in the name, typed decomposed.
                ReplaceCase { u"ガイド_01.jpg", u"\u30AB\u3099\u30A4\u30C8\u3099", u"案内",
                              u"案内_01.jpg" },
                ReplaceCase { u"\u30CF\u309Aン.png", u"パン", u"bread", u"bread.png" },
                ReplaceCase { u"パン.png", u"\u30CF\u309Aン", u"bread", u"bread.png" },
                // A letter is not split from its mark, in either form.
                ReplaceCase { u"\u30AB\u3099.jpg", u"カ", u"X", u"\u30AB\u3099.jpg" },
                ReplaceCase { u"ガ.jpg", u"カ", u"X", u"ガ.jpg" },
                ReplaceCase { u"\u30CF\u309A.jpg", u"ハ", u"X", u"\u30CF\u309A.jpg" },
                ReplaceCase { u"cafe\u0301.txt", u"cafe", u"X", u"cafe\u0301.txt" },
                ReplaceCase { u"café.txt", u"cafe", u"X", u"café.txt" },
                ReplaceCase { u"cafe\u0301.txt", u"e", u"X", u"cafe\u0301.txt" },
                ReplaceCase { u"カ\u3099カ.jpg", u"カ", u"X", u"カ\u3099X.jpg" },
                // Latin accents in both forms.
                ReplaceCase { u"cafe\u0301.txt", u"café", u"x", u"x.txt" },
                ReplaceCase { u"café.txt", u"cafe\u0301", u"x", u"x.txt" },
                ReplaceCase { u"Ame\u0301lie_e\u0301te\u0301.txt", u"été", u"summer",
                              u"Ame\u0301lie_summer.txt" },
                // What the replacement does not touch keeps its form; what it
                // inserts takes the form typed.
                ReplaceCase { u"cafe\u0301_memo.txt", u"memo", u"note", u"cafe\u0301_note.txt" },
                ReplaceCase { u"\u30AB\u3099\u30A4\u30C8\u3099.jpg", u"イ", u"ギ",
                              u"\u30AB\u3099ギ\u30C8\u3099.jpg" },
                ReplaceCase { u"ガイド.jpg", u"イ", u"\u30AD\u3099", u"ガ\u30AD\u3099ド.jpg" },
                // Replaced by what looks the same: the name keeps its form.
                ReplaceCase { u"\u30AB\u3099イ.jpg", u"ガ", u"ガ", u"\u30AB\u3099イ.jpg" },
                ReplaceCase { u"ガイ.jpg", u"ガ", u"\u30AB\u3099", u"ガイ.jpg" },
                // Marks in another order than the canonical one.
                ReplaceCase { u"a\u0301\u0323.txt", u"a\u0323\u0301", u"x", u"x.txt" },
                ReplaceCase { u"a\u0301\u0323.txt", u"\u1EA1", u"x", u"a\u0301\u0323.txt" },
                // Hangul: a syllable is one letter, in either form.
                ReplaceCase { u"\u1100\u1161\u11A8.txt", u"각", u"x", u"x.txt" },
                ReplaceCase { u"\u1100\u1161\u11A8.txt", u"가", u"x", u"\u1100\u1161\u11A8.txt" },
                ReplaceCase { u"각.txt", u"\u1100\u1161", u"x", u"각.txt" },
                ReplaceCase { u"가\u11A8.txt", u"가", u"x", u"가\u11A8.txt" },
                // Characters that stand for another one.
                ReplaceCase { u"\u212B.txt", u"Å", u"A", u"A.txt" },
                ReplaceCase { u"\uFA19.txt", u"\u795E", u"kami", u"kami.txt" },
                // A lone mark goes with the letter before it, so it is not
                // found apart from it.
                ReplaceCase { u"e\u0301t.txt", u"\u0301", u"", u"e\u0301t.txt" },
                // A leading mark belongs to no letter.
                ReplaceCase { u"\u0301e.txt", u"\u0301", u"", u"e.txt" }));

// A text made of tokens that each have two spellings, precomposed and
// decomposed, spelt the one way or the other at random.
struct Spelt
{
    QString precomposed;
    QString decomposed;
};

TEST(ReplaceStringRandom, WhatLooksTheSameGivesWhatLooksTheSame)
{
    const QList<Spelt> alphabet = {
        { u"ガ"_s, gaNfd },
        { u"ド"_s, doNfd },
        { u"パ"_s, paNfd },
        { u"カ"_s, u"カ"_s },
        { u"ハ"_s, u"ハ"_s },
        { u"é"_s, eAcuteNfd },
        { u"e"_s, u"e"_s },
        { u"_"_s, u"_"_s },
        { u"가"_s, u"\u1100\u1161"_s },
        { u"각"_s, u"\u1100\u1161\u11A8"_s },
        { u"\u11A8"_s, u"\u11A8"_s },
    };
    std::mt19937 random(20261213);
    const auto pick = [&](int low, int high) {
        return std::uniform_int_distribution<int>(low, high)(random);
    };
    for (int round = 0; round < 20000; ++round) {
        const auto tokens = [&](int low, int high) {
            QList<qsizetype> chosen;
            for (int i = pick(low, high); i > 0; --i)
                chosen.append(pick(0, int(alphabet.size()) - 1));
            return chosen;
        };
        const auto spell = [&](const QList<qsizetype> &chosen) {
            QString text;
            for (const qsizetype token : chosen)
                text += pick(0, 1) ? alphabet[token].precomposed : alphabet[token].decomposed;
            return text;
        };
        const QList<qsizetype> target = tokens(0, 8), from = tokens(1, 3);
        const QString to = spell(tokens(0, 2));
        const QString target1 = spell(target), target2 = spell(target);
        const QString from1 = spell(from), from2 = spell(from);
        const QString result1 = ReplaceString(target1, from1, to);
        const QString result2 = ReplaceString(target2, from2, to);
        ASSERT_EQ(result1.normalized(QString::NormalizationForm_D),
                  result2.normalized(QString::NormalizationForm_D))
                << "round " << round << ": " << target1.toStdString() << " / "
                << target2.toStdString() << " from " << from1.toStdString() << " / "
                << from2.toStdString() << " to " << to.toStdString();
        ASSERT_EQ(result1 == target1, result2 == target2)
                << "round " << round << ": a name that keeps its name keeps its form";
    }
}

TEST(ReplaceStringGrowth, LongNamesWithManyOccurrences)
{
    const QString target = QString(u"ab"_s).repeated(50000);
    const QString result = ReplaceString(target, u"a"_s, u"xyz"_s);
    EXPECT_EQ(result, QString(u"xyzb"_s).repeated(50000));
}

} // namespace
