#pragma once

#include <QByteArray>

// Moves a file into the trash of the medium that holds it, where the
// desktop's file managers list and restore it: the home trash
// ($XDG_DATA_HOME/Trash) where the folder is on the same mount as that,
// else $topdir/.Trash-$uid at the top of the folder's mount (made with mode
// 0700 where missing; a .Trash-$uid, files/ or info/ that is a symbolic
// link, not a folder or not the user's own is never used). The file is
// renamed, never copied, so that no cluster of the medium is freed or
// written: a medium left unchecked after a power cut may still share them
// with a named file.
//
// name is a bare name in the open folder. Returns 0 or an errno value; the
// file stays where it was on failure. trashedAs receives its name in the
// trash's files/ folder.
int moveToMediumTrash(int folder, const QByteArray &name, QByteArray *trashedAs = nullptr);
