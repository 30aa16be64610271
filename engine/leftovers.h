#pragma once

#include <QByteArray>
#include <QString>

class FileOperations;
class SafeRenamer;

// Puts right what batches on the folder that no longer run left behind, as
// their journals tell: a file under a temporary name goes back to its old
// name (on to its new one where the old is taken, else to a visible name
// made from the old one); an empty claim, an unfinished copy and a probe
// are removed. Journals of batches that still run, here or in another
// instance, are locked and left alone. Hidden names of batches of an
// earlier boot are put right by what the names tell, journal or none.
// Returns how many steps were put right.
int putLeftoversRight(SafeRenamer &renamer, const QByteArray &folderPath);

// The same for a folder the window shows, unless a batch holds it (that
// batch puts it right itself, before it starts). The folder is touched only
// where a journal names it, or where its names show hidden leftovers
// (namesShowLeftovers): the window has just read them to list them.
int putLeftoversRight(FileOperations &operations, const QString &folderPath,
                      bool namesShowLeftovers);
