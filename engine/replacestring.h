#pragma once

#include <QString>

// Returns Target with every occurrence of FromString replaced by ToString.
// Occurrences are found left to right and never overlap; text inserted from
// ToString is never searched again. Comparison is exact, 16-bit unit by unit.
// An empty FromString leaves Target unchanged.
QString ReplaceString(QString Target, QString FromString, QString ToString);
