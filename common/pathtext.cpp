#include "pathtext.h"

namespace {

constexpr char16_t firstEscape = 0xDC80;
constexpr char16_t lastEscape = 0xDCFF;

// Length of the valid UTF-8 character at the start of bytes; 0 when there
// is none.
qsizetype characterLength(QByteArrayView bytes)
{
    // A valid character is never valid cut short, so the shortest valid
    // start is the character.
    for (qsizetype length = 1; length <= 4 && length <= bytes.size(); ++length) {
        if (bytes.first(length).isValidUtf8())
            return length;
    }
    return 0;
}

} // namespace

QString pathText(QByteArrayView path)
{
    if (path.isValidUtf8())
        return QString::fromUtf8(path);
    QString text;
    text.reserve(path.size());
    for (qsizetype i = 0; i < path.size();) {
        const qsizetype length = characterLength(path.sliced(i));
        if (length > 0) {
            text += QString::fromUtf8(path.sliced(i, length));
            i += length;
        } else {
            text += QChar(char16_t(firstEscape - 0x80 + uchar(path[i])));
            ++i;
        }
    }
    return text;
}

QByteArray pathBytes(const QString &text)
{
    QByteArray bytes;
    bytes.reserve(text.size());
    qsizetype textStart = 0;
    const auto flushText = [&](qsizetype end) {
        bytes += QStringView(text).sliced(textStart, end - textStart).toUtf8();
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            ++i; // a character outside the BMP, its low half not an escape
            continue;
        }
        if (c >= firstEscape && c <= lastEscape) {
            flushText(i);
            bytes += char(c - firstEscape + 0x80);
            textStart = i + 1;
        }
    }
    flushText(text.size());
    return bytes;
}
