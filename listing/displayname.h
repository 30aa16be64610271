#pragma once

#include <QByteArrayView>
#include <QString>

// A file name as the user sees it, every byte accounted for, as "ls -b"
// shows it: a newline, tab or carriage return as \n, \t, \r, other control
// bytes and bytes that are not UTF-8 as \xHH, invisible direction marks and
// C1 controls as \uHHHH, and a backslash that is really in the name as \\,
// so two different names never look the same. Plain ASCII, since few fonts
// draw the Unicode control pictures, and boxes for missing glyphs all look
// alike.
QString displayName(QByteArrayView bytes);
