#pragma once

#include <QByteArray>
#include <QList>

// Sorts names as a file manager does: by the user's locale, without regard
// to letter case, numbers by their value ("file2" before "file10").
void sortNaturally(QList<QByteArray> &names);
