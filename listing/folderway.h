#pragma once

#include "folderidentity.h"
#include "subfolders.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// What showing a folder in the tree needs of its medium, read in one go on a
// thread, so that the window's thread asks nothing of a medium that may not
// answer: which folder the path leads to, the subfolders of the folders on
// the way that the tree has not read yet, and which folders on the way are
// there (a hidden one is not listed, yet reached by its path).
struct FolderWay
{
    QString folder;
    // Nothing when the path is not a folder this user can open.
    std::optional<FolderIdentity> identity;
    QHash<QString, std::vector<Subfolder>> subfolders; // of each folder in unread
    QSet<QString> foldersThere; // every folder from the root down to folder
};

// Reads the way to an absolute, clean folder path; unread names the folders
// whose subfolders are wanted.
FolderWay readFolderWay(const QString &folder, const QStringList &unread);
