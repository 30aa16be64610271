/*
 * Turns the raw bytes of a file name into text in which each hidden, undecodable or trailing-space
 * character is spelled out, and cuts such text back into plain and escaped parts. displayName()
 * walks the bytes one UTF-8 sequence at a time; a byte that starts no valid sequence is shown
 * alone in hex and the walk resumes at the next byte. displayParts() relies on the doubled
 * backslashes that displayName() writes: they are what tells a backslash of the name from the
 * start of an escape.
 */
#include "displayname.h"

namespace {

// Length of the valid UTF-8 sequence at the start of bytes and its code
// point; 0 when the first byte does not start one.
int utf8Sequence(QByteArrayView bytes, char32_t &codePoint)
{
    // Needs at least one byte, which both callers ensure by testing their position against the
    // size first.
    const auto byte = [&](qsizetype i) { return uchar(bytes[i]); };
    const uchar lead = byte(0);
    if (lead < 0x80) {
        codePoint = lead;
        return 1;
    }
    // Each lead byte gives the length, its own low bits, and the smallest code point that needs
    // that length. E3 81 82 starts with 0x03, becomes 0xC1 after the second byte and 0x3042 after
    // the third.
    int length;
    char32_t minimum;
    if ((lead & 0xE0) == 0xC0) {
        length = 2, minimum = 0x80, codePoint = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, minimum = 0x800, codePoint = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, minimum = 0x10000, codePoint = lead & 0x07;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the name is refused here, before the loop could read past
    // the view.
    if (bytes.size() < length)
        return 0;
    for (int i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80)
            return 0;
        codePoint = (codePoint << 6) | (byte(i) & 0x3F);
    }
    const bool surrogate = codePoint >= 0xD800 && codePoint <= 0xDFFF;
    // C0 80 decodes to 0, below the minimum of 0x80 for two bytes; accepting it would let two
    // different names look the same.
    if (codePoint < minimum || codePoint > 0x10FFFF || surrogate)
        return 0; // overlong or not a character: shown byte by byte
    return length;
}

// Controls, invisible format characters (zero-width space and joiner,
// soft hyphen, byte-order mark, direction marks) and line and paragraph
// separators.
bool needsEscape(char32_t c)
{
    switch (QChar::category(c)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        return false;
    }
}

// Whether the bytes hold nothing but spaces: trailing spaces cannot be
// seen.
bool onlySpaces(QByteArrayView bytes)
{
    // An empty rest counts as only spaces, so a space that is the last character of the name gets
    // escaped too.
    for (qsizetype i = 0; i < bytes.size();) {
        char32_t c = 0;
        const int length = utf8Sequence(bytes.sliced(i), c);
        if (length == 0 || QChar::category(c) != QChar::Separator_Space)
            return false;
        i += length;
    }
    return true;
}

void appendHex(QString &out, QLatin1StringView prefix, char32_t value, int digits)
{
    out += prefix;
    out += QString::number(uint(value), 16).rightJustified(digits, u'0').toUpper();
}

void appendEscape(QString &out, char32_t c)
{
    if (c < 0x80)
        appendHex(out, QLatin1StringView("\\x"), c, 2);
    else if (c <= 0xFFFF)
        appendHex(out, QLatin1StringView("\\u"), c, 4);
    else
        appendHex(out, QLatin1StringView("\\U"), c, 8);
}

} // namespace

QString displayName(QByteArrayView bytes)
{
    QString out;
    out.reserve(bytes.size());
    for (qsizetype i = 0; i < bytes.size();) {
        char32_t c = 0;
        const int length = utf8Sequence(bytes.sliced(i), c);
        if (length == 0) {
            appendHex(out, QLatin1StringView("\\x"), uchar(bytes[i]), 2);
            // Only one byte is passed over, so a valid character right behind a broken one is
            // still decoded.
            ++i;
            continue;
        }
        // Moved on before the tests below, so that onlySpaces() sees what follows this character
        // and not the character itself.
        i += length;
        if (c == u'\n')
            out += QLatin1StringView("\\n");
        else if (c == u'\t')
            out += QLatin1StringView("\\t");
        else if (c == u'\r')
            out += QLatin1StringView("\\r");
        else if (c == u'\\')
            out += QLatin1StringView("\\\\");
        else if (needsEscape(c)
                 || (QChar::category(c) == QChar::Separator_Space && onlySpaces(bytes.sliced(i))))
            appendEscape(out, c);
        else
            out += QStringView(QChar::fromUcs4(c));
    }
    return out;
}

QList<DisplayPart> displayParts(QStringView shown)
{
    QList<DisplayPart> parts;
    const auto append = [&parts](QStringView text, bool escape) {
        // Plain text joins a plain part before it, while each escape stays a part of its own:
        // a\x20\x20 gives "a", "\x20", "\x20".
        if (!escape && !parts.isEmpty() && !parts.last().escape)
            parts.last().text += text;
        else
            parts.append({ text.toString(), escape });
    };
    for (qsizetype i = 0; i < shown.size(); ++i) {
        // A backslash with nothing after it cannot begin an escape and is kept as text.
        if (shown[i] != u'\\' || i + 1 == shown.size()) {
            append(shown.sliced(i, 1), false);
            continue;
        }
        qsizetype length = 2; // \\, \n, \t, \r
        switch (shown[i + 1].unicode()) {
        case u'x':
            length = 4;
            break;
        case u'u':
            length = 6;
            break;
        case u'U':
            length = 10;
            break;
        default:
            break;
        }
        // Text that ends in the middle of an escape gives a shorter part instead of a slice beyond
        // the end.
        length = std::min(length, shown.size() - i);
        if (shown[i + 1] == u'\\')
            append(shown.sliced(i, 1), false); // a backslash of the name itself
        else
            append(shown.sliced(i, length), true);
        // The loop adds the last step itself; for a doubled backslash this skips the second one.
        i += length - 1;
    }
    return parts;
}
