#include "displayname.h"

namespace {

// Length of the valid UTF-8 sequence at the start of bytes and its code
// point; 0 when the first byte does not start one.
int utf8Sequence(QByteArrayView bytes, char32_t &codePoint)
{
    const auto byte = [&](qsizetype i) { return uchar(bytes[i]); };
    const uchar lead = byte(0);
    if (lead < 0x80) {
        codePoint = lead;
        return 1;
    }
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
    if (bytes.size() < length)
        return 0;
    for (int i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80)
            return 0;
        codePoint = (codePoint << 6) | (byte(i) & 0x3F);
    }
    const bool surrogate = codePoint >= 0xD800 && codePoint <= 0xDFFF;
    if (codePoint < minimum || codePoint > 0x10FFFF || surrogate)
        return 0; // overlong or not a character: shown byte by byte
    return length;
}

bool needsEscape(char32_t c)
{
    return (c >= 0x80 && c <= 0x9F) // C1 controls
            || c == 0x200E || c == 0x200F // direction marks
            || (c >= 0x202A && c <= 0x202E) // embeddings and overrides
            || (c >= 0x2066 && c <= 0x2069); // isolates
}

void appendHex(QString &out, QLatin1StringView prefix, char32_t value, int digits)
{
    out += prefix;
    out += QString::number(uint(value), 16).rightJustified(digits, u'0').toUpper();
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
            ++i;
            continue;
        }
        i += length;
        if (c == u'\n')
            out += QLatin1StringView("\\n");
        else if (c == u'\t')
            out += QLatin1StringView("\\t");
        else if (c == u'\r')
            out += QLatin1StringView("\\r");
        else if (c < 0x20 || c == 0x7F)
            appendHex(out, QLatin1StringView("\\x"), c, 2);
        else if (c == u'\\')
            out += QLatin1StringView("\\\\");
        else if (needsEscape(c))
            appendHex(out, QLatin1StringView("\\u"), c, 4);
        else
            out += QStringView(QChar::fromUcs4(c));
    }
    return out;
}
