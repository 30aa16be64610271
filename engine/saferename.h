#pragma once

#include <QByteArray>

class FileOperations;

// Renames a file inside a folder without ever replacing another file.
// Falls back to link-and-unlink on file systems without no-replace renames,
// and takes a case-only rename on a case-insensitive file system through a
// temporary name. Returns 0 or an errno value; on failure the file keeps its
// old name.
int renameWithoutReplacing(FileOperations &operations, int folder, const QByteArray &from,
                           const QByteArray &to);
