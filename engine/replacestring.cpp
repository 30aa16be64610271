#include "replacestring.h"

#include <QChar>
#include <QVarLengthArray>

#include <algorithm>
#include <vector>

namespace {

// The code point at i and how many 16-bit units it takes; a lone surrogate
// stands for itself.
char32_t codePointAt(QStringView text, qsizetype i, qsizetype &units)
{
    const QChar unit = text[i];
    if (unit.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
        units = 2;
        return QChar::surrogateToUcs4(unit, text[i + 1]);
    }
    units = 1;
    return unit.unicode();
}

// Characters without marks of their own that canonical composition joins to
// the character before them: Hangul vowels and final consonants (composed
// by rule), and a few vowel and length signs of Indic and South-East Asian
// scripts, read once from Qt's own decomposition data.
bool mayJoinPrevious(char32_t c)
{
    if ((c >= 0x1161 && c <= 0x1175) || (c >= 0x11A8 && c <= 0x11C2))
        return true;
    static const std::vector<char32_t> joining = [] {
        std::vector<char32_t> found;
        for (char32_t composite = 0xC0; composite <= QChar::LastValidCodePoint; ++composite) {
            if ((composite >= 0xAC00 && composite <= 0xD7A3)
                || QChar::decompositionTag(composite) != QChar::Canonical)
                continue;
            const QString parts = QChar::decomposition(composite);
            qsizetype units = 0;
            codePointAt(parts, 0, units); // the first joins nothing before it
            for (qsizetype i = units; i < parts.size(); i += units) {
                const char32_t part = codePointAt(parts, i, units);
                if (QChar::combiningClass(part) == 0)
                    found.push_back(part);
            }
        }
        std::sort(found.begin(), found.end());
        found.erase(std::unique(found.begin(), found.end()), found.end());
        return found;
    }();
    return std::binary_search(joining.begin(), joining.end(), c);
}

// Whether a character is the same in every canonically equivalent text: it
// has no canonical decomposition, carries no mark and joins nothing.
bool isInert(char32_t c)
{
    return c < 0xC0
            || (QChar::decompositionTag(c) != QChar::Canonical && QChar::combiningClass(c) == 0
                && !mayJoinPrevious(c));
}

bool isInert(QStringView text)
{
    for (qsizetype i = 0, units = 1; i < text.size(); i += units) {
        units = 1;
        if (text[i].unicode() >= 0xC0 && !isInert(codePointAt(text, i, units)))
            return false;
    }
    return true;
}

// The first character of a character's full canonical decomposition.
char32_t firstDecomposed(char32_t c)
{
    while (QChar::decompositionTag(c) == QChar::Canonical) {
        const QString parts = QChar::decomposition(c);
        qsizetype units = 0;
        c = codePointAt(parts, 0, units);
    }
    return c;
}

// Whether the character at `at` begins a new letter (a character together
// with the marks that follow it) after the letter that began at `start`.
bool beginsLetter(QStringView text, qsizetype start, qsizetype at, char32_t c, qsizetype units)
{
    if (c < 0xC0)
        return true;
    const char32_t first = firstDecomposed(c);
    if (QChar::combiningClass(first) != 0)
        return false; // a mark: it goes with the letter before
    if (!mayJoinPrevious(first))
        return true;
    const QString before = text.sliced(start, at - start).toString();
    const QString own = text.sliced(at, units).toString();
    const auto composed
            = [](const QString &part) { return part.normalized(QString::NormalizationForm_C); };
    return composed(before + own) == composed(before) + composed(own);
}

// A text in decomposed form (NFD), with the positions at which an
// occurrence may begin or end, those between letters, mapped back to the
// positions in the original text.
struct Decomposed
{
    QString text;
    // One per position of text and one for its end: the position in the
    // original, or -1 inside a letter.
    std::vector<qsizetype> origin;
};

Decomposed decompose(QStringView original)
{
    Decomposed result;
    result.text.reserve(original.size() + original.size() / 2);
    result.origin.reserve(size_t(result.text.capacity()) + 1);
    qsizetype letterStart = 0;
    const auto endLetter = [&](qsizetype end) {
        const QStringView letter = original.sliced(letterStart, end - letterStart);
        const qsizetype position = result.text.size();
        if (isInert(letter))
            result.text += letter;
        else
            result.text += letter.toString().normalized(QString::NormalizationForm_D);
        result.origin.resize(size_t(result.text.size()), -1);
        result.origin[size_t(position)] = letterStart;
        letterStart = end;
    };
    for (qsizetype i = 0, units = 1; i < original.size(); i += units) {
        const char32_t c = codePointAt(original, i, units);
        if (i > 0 && beginsLetter(original, letterStart, i, c, units))
            endLetter(i);
    }
    if (!original.isEmpty())
        endLetter(original.size());
    result.origin.push_back(original.size());
    return result;
}

// Compared unit by unit: for text whose every character is its own
// canonical form, that is comparing canonically.
QString replaceExactly(const QString &Target, const QString &FromString, const QString &ToString)
{
    QVarLengthArray<qsizetype, 8> found;
    for (qsizetype at = Target.indexOf(FromString, 0, Qt::CaseSensitive); at >= 0;
         at = Target.indexOf(FromString, at + FromString.size(), Qt::CaseSensitive))
        found.append(at);
    if (found.isEmpty())
        return Target;

    // One pass into a result of its final size: the text between
    // occurrences, and the replacement in their place.
    QString result;
    result.reserve(Target.size() + found.size() * (ToString.size() - FromString.size()));
    qsizetype copiedUpTo = 0;
    for (const qsizetype at : found) {
        result.append(QStringView(Target).sliced(copiedUpTo, at - copiedUpTo));
        result.append(ToString);
        copiedUpTo = at + FromString.size();
    }
    result.append(QStringView(Target).sliced(copiedUpTo));
    return result;
}

// Occurrences are looked for in the decomposed forms of both texts, and
// taken only where they begin and end between letters; the text around
// them is copied from the original.
QString replaceCanonically(const QString &Target, const QString &FromString,
                           const QString &ToString)
{
    const Decomposed target = decompose(Target);
    const QString pattern = FromString.normalized(QString::NormalizationForm_D);
    QString result;
    qsizetype copiedUpTo = 0;
    bool replaced = false;
    for (qsizetype from = 0, found; (found = target.text.indexOf(pattern, from)) >= 0;) {
        const qsizetype start = target.origin[size_t(found)];
        const qsizetype end = target.origin[size_t(found + pattern.size())];
        if (start < 0 || end < 0) {
            from = found + 1; // it would split a letter from its marks
            continue;
        }
        result.append(QStringView(Target).sliced(copiedUpTo, start - copiedUpTo));
        result.append(ToString);
        copiedUpTo = end;
        from = found + pattern.size();
        replaced = true;
    }
    if (!replaced)
        return Target;
    result.append(QStringView(Target).sliced(copiedUpTo));
    // Replaced by text that looks the same: the name stays as it is.
    if (result.normalized(QString::NormalizationForm_D) == target.text)
        return Target;
    return result;
}

} // namespace

bool isComparedExactly(const QString &text)
{
    return isInert(text);
}

QString ReplaceString(QString Target, QString FromString, QString ToString)
{
    if (FromString.isEmpty())
        return Target;
    if (isInert(Target) && isInert(FromString))
        return replaceExactly(Target, FromString, ToString);
    return replaceCanonically(Target, FromString, ToString);
}
