// Names replaced as bytes come out as they do through their text.

#include "namereplacement.h"
#include "newname.h"
#include "replacestring.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <random>

using namespace Qt::StringLiterals;

namespace {

// The slow way, through the name's text.
NameReplacement::Result throughText(const QByteArray &name, const QString &search,
                                    const QString &replacement)
{
    // Decoding comes first, so a name that does not decode is NotText whatever the search is, even
    // when the search would match its readable part.
    const std::optional<QString> text = decodeNameExactly(name);
    if (!text)
        return { NameReplacement::Outcome::NotText, {} };
    // Unchanged covers both a search that is not found and one replaced by itself, as "am" by "am"
    // in "same".
    const QString replaced = ReplaceString(*text, search, replacement);
    if (replaced == *text)
        return { NameReplacement::Outcome::Unchanged, {} };
    // Encoding is tried only once the text has changed, so an unencodable search that matches
    // nothing gives Unchanged, not NotWritable.
    const std::optional<QByteArray> encoded = encodeNameExactly(replaced);
    if (!encoded)
        return { NameReplacement::Outcome::NotWritable, {} };
    return { NameReplacement::Outcome::Replaced, *encoded };
}

void expectAsThroughText(const QByteArray &name, const QString &search, const QString &replacement)
{
    const NameReplacement::Result expected = throughText(name, search, replacement);
    const NameReplacement::Result got = NameReplacement(search, replacement).of(name);
    EXPECT_EQ(int(got.outcome), int(expected.outcome))
            << name.constData() << ": '" << search.toStdString() << "' -> '"
            << replacement.toStdString() << "'";
    // For outcomes other than Replaced the expected name is empty, so this also checks that no
    // name comes with them.
    EXPECT_EQ(got.name, expected.name) << name.constData();
}

struct Case
{
    // Read up to its terminating zero. A \x escape takes in every hex digit after it, so the
    // character that follows one must not be 0-9 or a-f.
    const char *name;
    QString search;
    QString replacement;
};

TEST(NameReplacement, GivesWhatTheTextGives)
{
    const QString kelvin = QString(QChar(0x212a)); // canonically the letter K
    // The first half of a surrogate pair, which a QString can hold alone.
    const QString loneHalf = QString(QChar(0xd800));
    // By the text, "aaa" becomes "ba" and "abab" becomes "abababab".
    const Case cases[] = {
        { "IMG_0001.JPG", u"IMG_"_s, u"京都_"_s },
        { "IMG_0001.JPG", u"IMG_"_s, u""_s },
        { "IMG_0001.JPG", u"img_"_s, u"x"_s }, // case matters
        { "aaa", u"aa"_s, u"b"_s }, // occurrences do not overlap
        { "abab", u"ab"_s, u"abab"_s }, // inserted text is not searched again
        { "same", u"am"_s, u"am"_s }, // replaced by itself: unchanged
        { "name", u""_s, u"x"_s },
        { "KEY.txt", kelvin, u"k"_s }, // found only through the text
        { "KEY.txt", u"K"_s, kelvin },
        { "KEY.txt", u"E"_s, loneHalf }, // no UTF-8 form
        { "KEY.txt", loneHalf, u"x"_s },
        { "caf\xc3\xa9.txt", u"e"_s, u"x"_s }, // not ASCII: through the text
        { "cafe\xcc\x81.txt", u"caf"_s, u"x"_s },
        { "bad\xff.txt", u"bad"_s, u"good"_s }, // not UTF-8
        { "a/b", u"/"_s, u"_"_s },
        { "x.txt", u"x"_s, u".x"_s },
    };
    for (const Case &c : cases)
        expectAsThroughText(c.name, c.search, c.replacement);
}

TEST(NameReplacement, RandomNamesAndTexts)
{
    // The fixed seed makes a failure repeat with the same build.
    std::mt19937 random(8080);
    // "ab" is also "a" then "b", so a search can match across the pieces a name was made of.
    const QStringList pieces { u"a"_s, u"b"_s, u"ab"_s, u"."_s, u"_"_s, u"é"_s, u"京"_s };
    // Joins 0 to most pieces, both ends included.
    const auto text = [&](int most) {
        QString made;
        for (int i = std::uniform_int_distribution<int>(0, most)(random); i > 0; --i)
            made += pieces[std::uniform_int_distribution<int>(0, int(pieces.size()) - 1)(random)];
        return made;
    };
    // About a third of the searches are empty. Names are whole characters in UTF-8, so broken
    // bytes and lone surrogates are left to the table above.
    for (int round = 0; round < 20000; ++round)
        expectAsThroughText(text(6).toUtf8(), text(2), text(2));
}

} // namespace
