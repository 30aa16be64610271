#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QStringView>

#include <vector>

// The order a file manager shows names in: by the user's locale, letter case
// ignored, numbers by their value ("file2" before "file10"). Names that
// collate alike are ordered by their bytes, so the order is always the same.
// Returns the positions 0..n-1 of texts (and of their bytes) in that order.
std::vector<quint32> naturalOrder(const std::vector<QStringView> &texts,
                                  const std::vector<QByteArrayView> &bytes);

void sortNaturally(QList<QByteArray> &names);
