#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// Paths are bytes; the window keeps them as text. Bytes that are not part of
// valid UTF-8 become the lone surrogates U+DC80..U+DCFF, which no valid UTF-8
// decodes to, so every path comes back to exactly its own bytes, and a folder
// whose name is not UTF-8 is never mistaken for another one.
QString pathText(QByteArrayView path);
QByteArray pathBytes(const QString &text);
