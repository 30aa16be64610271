#pragma once

#include "fileoperations.h"
#include "namelimits.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// What a batch is asked to do, as plain data: it can be handed to another
// thread and run without any window.
// Trash takes back a copy: the listed copies go to their medium's trash.
enum class BatchAction { Rename, Copy, Trash };

// What one read of a folder told of its entries, for a caller that has
// watched the folder since and seen nothing change there: which listed names
// are links (every other listed name is a regular file), all kinds told, and
// no hidden name of a batch cut short among the folder's names.
struct ListedEntries
{
    QString folder;
    QList<QByteArray> links;
};

struct BatchRequest
{
    QString folder;
    // The listed names, as the exact bytes the file system holds, in the
    // order the list shows them.
    QList<QByteArray> names;
    QString searchText;
    QString replacementText;
    BatchAction action = BatchAction::Rename;
    // The listed names that are links, where the folder's listing is known
    // to be current (ListedEntries): the batch then need not read the folder
    // to tell files from what is not one. Without it, it reads it.
    std::optional<QList<QByteArray>> linksAsListed = {};
    // Undo and redo: the new name of each listed file, given instead of made
    // from the texts, and what each file must still be (identity as the
    // batch that renamed or copied it found it) for it to be touched.
    std::optional<QList<QByteArray>> newNames = {};
    std::optional<QList<FileIdentity>> expected = {};
    // Of those, the files whose step their batch may not have taken (it was
    // killed before saying): where the name is not there, nothing is done.
    std::optional<QList<bool>> unconfirmed = {};
};

// What became of one listed file.
enum class FileFate {
    Done, // renamed or copied to newName
    Unchanged, // the new name is the old one
    NotText, // the name is not valid UTF-8: left alone rather than damaged
    NameRefused, // the new name is not one a file may take
    NameTaken, // another file holds the new name; both stay
    Failed, // the medium refused; error says why, newName where the file went instead
    NotReached, // the batch was stopped before this file
    NotAFile, // a folder, symbolic link, FIFO or device: only files are renamed or copied
    Changed, // not the file expected: changed or replaced since; left alone
    Missing, // nothing holds the name any more
};

struct FileResult
{
    FileFate fate = FileFate::NotReached;
    QByteArray newName; // where one was made; for NameTaken and NameRefused, the one wanted
    int error = 0; // errno, for Failed
    QByteArray takenBy = {}; // for NameTaken where known: the file that holds the name
    NameProblem problem = NameProblem::None; // for NameRefused: why
};

struct BatchResult
{
    // One entry per listed name, in the request's order.
    QList<FileResult> files;
    // errno when the folder could not be opened; nothing was touched then.
    int folderError = 0;
    bool stopped = false;
    // What names the medium takes, as the batch learned it.
    NameLimits limits = {};
};
