#pragma once

#include <QByteArray>
#include <QList>

#include <optional>

// The names of a folder's regular files and links to regular files, without
// folders and hidden dot-files, as their exact bytes, in no order. Nothing
// when the folder cannot be read.
std::optional<QList<QByteArray>> readFolderFiles(const QByteArray &folder);
