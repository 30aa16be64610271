#pragma once

#include <QFont>

// The font for a sentence of the program's own: Japanese words with digits
// and names between them. Where the desktop's font has no Japanese (an
// English desktop), Qt draws each Japanese run in a Japanese font, digits
// inside the run included, and digits elsewhere in the desktop's font: "60
// 個のファイルのうち 12 個" shows two kinds of digits. A Japanese font put
// first draws them all alike. Not for lists of names: Japanese fonts draw a
// backslash as a yen sign.
QFont japaneseTextFont(const QFont &font);
