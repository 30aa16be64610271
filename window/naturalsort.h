#pragma once

#include <QByteArray>
#include <QCollator>
#include <QList>

// A collator that orders names as a file manager does: by the user's
// locale, without regard to letter case, numbers by their value.
QCollator fileManagerCollator();

// Sorts names as a file manager does: by the user's locale, without regard
// to letter case, numbers by their value ("file2" before "file10").
void sortNaturally(QList<QByteArray> &names);
