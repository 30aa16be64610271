/*
 * Puts an installed Japanese family in front of the given font's own families, unless that font
 * already covers Japanese.
 */
#include "japanesefont.h"

#include <QFontDatabase>
#include <QStringList>

using namespace Qt::StringLiterals;

QFont japaneseTextFont(const QFont &font)
{
    if (QFontDatabase::writingSystems(font.family()).contains(QFontDatabase::Japanese))
        return font;
    const QStringList installed = QFontDatabase::families(QFontDatabase::Japanese);
    // The common Japanese desktop fonts first, in the order desktops prefer them.
    QString japanese;
    for (const QString &family : { u"Noto Sans CJK JP"_s, u"IPAPGothic"_s, u"IPAGothic"_s,
                                   u"TakaoPGothic"_s, u"VL PGothic"_s }) {
        if (installed.contains(family)) {
            japanese = family;
            break;
        }
    }
    // With none of the preferred fonts installed any Japanese one will do; with none at all the
    // font goes back unchanged.
    if (japanese.isEmpty() && !installed.isEmpty())
        japanese = installed.first();
    if (japanese.isEmpty())
        return font;
    QFont withJapanese = font;
    // The original families stay behind it for characters the Japanese one lacks.
    withJapanese.setFamilies(QStringList { japanese } + font.families());
    return withJapanese;
}
