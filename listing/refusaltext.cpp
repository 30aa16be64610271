/*
 * Turns a refused file's problem into the Japanese clause that names the cause, filling in the
 * numbers or the character that make it concrete. Each problem has its own case, and a case that
 * lacks the details gives a more general clause instead.
 */
#include "refusaltext.h"

using namespace Qt::StringLiterals;

namespace {

QString characterText(char32_t c)
{
    // Control characters would not show between the brackets, so they are told by code: 0x0a gives
    // U+000A.
    if (c < 0x20 || c == 0x7f)
        return u"制御文字（U+%1）"_s.arg(
                QString::number(uint(c), 16).toUpper().rightJustified(4, u'0'));
    return u"「%1」"_s.arg(QString::fromUcs4(&c, 1));
}

} // namespace

QString refusalReason(const FileResult &file, const NameLimits &limits)
{
    switch (file.problem) {
    case NameProblem::NotWritable:
        return u"新しい名前を文字として書き表せない"_s;
    case NameProblem::Empty:
        return u"新しい名前が空になる"_s;
    case NameProblem::Dots:
        return u"新しい名前が「%1」になる"_s.arg(QString::fromLatin1(file.newName));
    case NameProblem::Separator:
        return u"新しい名前に「/」が入る"_s;
    case NameProblem::WouldHide:
        return u"新しい名前が「.」で始まり、隠しファイルになる"_s;
    case NameProblem::TooLong:
        // A limit of 0 counts as not set. The limit in units is tried first, so where both are set
        // the text speaks of characters; where neither is, it gives just the name's size in bytes.
        if (limits.maxUnits > 0)
            return u"新しい名前が長すぎる（%1 文字、このメディアでは %2 文字まで）"_s
                    .arg(limits.lengthOf(file.newName))
                    .arg(limits.maxUnits);
        if (limits.maxBytes > 0)
            return u"新しい名前が長すぎる（%1 バイト、このメディアでは %2 バイトまで）"_s
                    .arg(file.newName.size())
                    .arg(limits.maxBytes);
        return u"新しい名前がこのメディアには長すぎる（%1 バイト）"_s.arg(file.newName.size());
    case NameProblem::RefusedCharacter: {
        // Where the medium was not known beforehand, it refused the name
        // as FAT and exFAT do.
        const NameLimits rules = limits.refusesWindowsCharacters || limits.asciiOnly
                ? limits
                : NameLimits { 0, 0, true, false };
        if (const std::optional<char32_t> c
            = rules.refusedCharacterIn(QString::fromUtf8(file.newName)))
            return u"このメディアでは名前に%1を使えない"_s.arg(characterText(*c));
        return u"新しい名前にこのメディアで使えない文字がある"_s;
    }
    case NameProblem::None:
        break;
    }
    return u"新しい名前がこのメディアで使えない"_s;
}
