#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// File names travel as bytes; replacement works on text. These conversions
// succeed only when nothing is lost on the way, so that no file is ever
// renamed or copied to a damaged form of its name.
std::optional<QString> decodeNameExactly(const QByteArray &name);
std::optional<QByteArray> encodeNameExactly(const QString &name);

// A name a file may take inside its folder: not empty, not "." or "..",
// without "/" or NUL. How long a name may be is the medium's to say.
bool isAcceptableName(const QByteArray &name);

// Whether a new name would hide a file that was not hidden: names that
// begin with a dot are left out of listings, this program's own included.
bool wouldHide(const QByteArray &oldName, const QByteArray &newName);
