#pragma once

#include <QList>
#include <QMap>
#include <QString>

// A mounted file system that a user would call a drive.
struct Volume
{
    QString rootPath;
    QString label;

    bool operator==(const Volume &) const = default;
};

// The volumes in a /proc/self/mountinfo text, "/" first, then by path.
// Pseudo file systems, bind mounts of subfolders, /boot, /snap and container
// layers are left out. labelsByDevice maps a device path, or a device
// number as "major:minor", to its label.
// Parsing the table asks nothing of the mounts themselves, so a network
// server that does not answer cannot hang the window.
QList<Volume> volumesFromMountInfo(const QByteArray &mountInfo,
                                   const QMap<QString, QString> &labelsByDevice);

// The volumes of this machine, read from /proc/self/mountinfo and
// /dev/disk/by-label.
QList<Volume> mountedVolumes();

// The longest of the root paths that holds path, or "/".
QString volumeRootOf(const QString &path, const QStringList &rootPaths);
