#pragma once

#include <QByteArray>

#include <sys/types.h>

// Whether a folder entry, as readdir gives it, is of a kind (S_IFREG,
// S_IFDIR), a link counting as what it leads to. Entries whose type the file
// system does not give are looked up.
bool entryIsOfKind(int folder, const char *name, unsigned char type, mode_t kind);

// The same for a path, looked up.
bool pathIsOfKind(const QByteArray &path, mode_t kind);
