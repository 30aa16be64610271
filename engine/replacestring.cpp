#include "replacestring.h"

QString ReplaceString(QString Target, QString FromString, QString ToString)
{
    if (FromString.isEmpty())
        return Target;

    qsizetype found = Target.indexOf(FromString, 0, Qt::CaseSensitive);
    if (found < 0)
        return Target;

    // One pass: copy the text between occurrences and the replacement in
    // their place, instead of rebuilding the whole name per occurrence.
    QString result;
    result.reserve(Target.size());
    qsizetype copiedUpTo = 0;
    while (found >= 0) {
        result.append(QStringView(Target).sliced(copiedUpTo, found - copiedUpTo));
        result.append(ToString);
        copiedUpTo = found + FromString.size();
        found = Target.indexOf(FromString, copiedUpTo, Qt::CaseSensitive);
    }
    result.append(QStringView(Target).sliced(copiedUpTo));
    return result;
}
