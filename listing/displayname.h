#pragma once

#include <QByteArrayView>
#include <QString>

#include <QList>

// A file name as the user sees it, every byte accounted for, as "ls -b"
// shows it: a newline, tab or carriage return as \n, \t, \r, other control
// bytes and bytes that are not UTF-8 as \xHH, other control, invisible
// format and line-breaking characters as \uHHHH (\UHHHHHHHH beyond 16 bits),
// spaces at the end as \x20 (or \uHHHH), and a backslash that is really in
// the name as \\, so two different names never look the same. Plain ASCII,
// since few fonts draw the Unicode control pictures, and boxes for missing
// glyphs all look alike.
QString displayName(QByteArrayView bytes);

// A shown name cut into the name's own text and its escapes, so that the
// escapes can be drawn apart: Japanese fonts draw a backslash as ¥, which a
// real ¥ in a name would look like. Backslashes of the name are single again.
struct DisplayPart
{
    QString text;
    bool escape = false;

    friend bool operator==(const DisplayPart &, const DisplayPart &) = default;
};
QList<DisplayPart> displayParts(QStringView shown);
