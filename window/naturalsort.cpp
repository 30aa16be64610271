#include "naturalsort.h"

#include <algorithm>
#include <vector>

QCollator fileManagerCollator()
{
    // Without a configured locale (LANG unset) Qt's collator compares plain
    // code units; a file manager there still sorts like English.
    QLocale locale;
    if (locale.language() == QLocale::C)
        locale = QLocale(QLocale::English, QLocale::UnitedStates);
    QCollator collator(locale);
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    return collator;
}

void sortNaturally(QList<QByteArray> &names)
{
    const QCollator collator = fileManagerCollator();

    struct Keyed
    {
        QCollatorSortKey key;
        QByteArray name;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(names.size());
    for (QByteArray &name : names)
        keyed.push_back({ collator.sortKey(QString::fromUtf8(name)), std::move(name) });
    // Names that collate alike (differing in case only) keep a fixed order.
    std::sort(keyed.begin(), keyed.end(), [](const Keyed &a, const Keyed &b) {
        const int order = a.key.compare(b.key);
        return order != 0 ? order < 0 : a.name < b.name;
    });
    for (qsizetype i = 0; i < names.size(); ++i)
        names[i] = std::move(keyed[i].name);
}
