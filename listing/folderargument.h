#pragma once

#include <QByteArray>
#include <QString>

// The folder that a path given to the program opens: the path itself when it
// is a folder, the folder that holds it when it is a file. A relative path
// is taken from the working folder.
struct FolderArgument
{
    QString folder; // as the window keeps paths (pathText)
    int error = 0; // why it cannot be opened by this user; 0 when it can
    // Where it cannot: the nearest folder above it that can be opened.
    QString nearest = {};
};

FolderArgument folderArgument(const QByteArray &path);
