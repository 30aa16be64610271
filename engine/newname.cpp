#include "newname.h"

std::optional<QString> decodeNameExactly(const QByteArray &name)
{
    QString text = QString::fromUtf8(name);
    // Invalid UTF-8 decodes to replacement characters and so does not survive
    // the way back.
    if (text.toUtf8() != name)
        return std::nullopt;
    return text;
}

std::optional<QByteArray> encodeNameExactly(const QString &name)
{
    QByteArray bytes = name.toUtf8();
    // A lone surrogate (half of a split pair) has no UTF-8 form.
    if (QString::fromUtf8(bytes) != name)
        return std::nullopt;
    return bytes;
}

bool isAcceptableName(const QByteArray &name, long nameMax)
{
    return !name.isEmpty() && name != "." && name != ".." && !name.contains('/')
            && !name.contains('\0') && name.size() <= nameMax;
}
