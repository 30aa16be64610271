#pragma once

#include "namelimits.h"

#include <QByteArray>
#include <QString>

#include <optional>

// File names travel as bytes; replacement works on text. These conversions
// succeed only when nothing is lost on the way, so that no file is ever
// renamed or copied to a damaged form of its name.
std::optional<QString> decodeNameExactly(const QByteArray &name);
std::optional<QByteArray> encodeNameExactly(const QString &name);

// What keeps a name from being one entry of a folder on any medium: empty,
// "." or "..", "/" or NUL in it. How long a name may be, and which
// characters it may hold, is the medium's to say (NameLimits).
NameProblem nameProblem(const QByteArray &name);
inline bool isAcceptableName(const QByteArray &name)
{
    return nameProblem(name) == NameProblem::None;
}

// Whether a new name would hide a file that was not hidden: names that
// begin with a dot are left out of listings, this program's own included.
bool wouldHide(const QByteArray &oldName, const QByteArray &newName);
