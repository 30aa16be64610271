#pragma once

#include <QByteArray>
#include <QString>

#include <vector>

// One subfolder as the folder tree shows it.
struct Subfolder
{
    QByteArray name; // as the file system holds it
    bool openable = true; // by this user
};

// The visible subfolders of a folder (links to folders count), in the order
// a file manager shows them; none when it cannot be read.
std::vector<Subfolder> readSubfolders(const QString &path);
