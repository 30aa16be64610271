#pragma once

#include "batchrequest.h"
#include "namehashes.h"

#include <QHash>
#include <QSet>

class FileOperations;

// What a batch means to do with each listed file, worked out before it
// touches any: for each listed name, in the request's order, the new name
// (fate NotReached: the file is to be renamed or copied there), or why the
// file keeps its name. The batch carries it out; its progress and its
// account read it.
using BatchPlan = QList<FileResult>;

// What a plan needs to know of the folder besides the listed names, read
// once: every name it holds (folders and hidden names included), the listed
// entries that are known not to be files, whether its medium takes two
// spellings that differ only in case for one name, and what names it
// takes. Read without writing.
struct FolderFacts
{
    QList<QByteArray> names;
    QSet<QByteArray> notFiles;
    bool ignoresCase = false;
    NameLimits limits;
    // Each name under the spelling the medium files it under: made once
    // per read, for every plan made from it.
    QHash<QByteArray, QByteArray> byKey;
    // The hashes of those spellings, to tell quickly the many new names
    // that no file holds.
    NameHashes keyHashes;

    // The name that holds this one, as the medium finds it; empty if none.
    QByteArray holderOf(const QByteArray &name) const;
};
// Nothing when the folder cannot be read.
std::optional<FolderFacts> readFolderFacts(FileOperations &operations, int folder);

// Leaves as NameRefused each file whose new name the medium is known not
// to take, as the batch does once it knows its medium.
void keepWithin(BatchPlan &plan, const NameLimits &limits);

// Without facts, only what the names themselves tell: what a batch plans
// before it starts, learning the rest from the medium as it goes. With them,
// the batch is foretold as it will go, file by file in its order: new names
// the medium does not take are NameRefused; a new name that another file
// holds when the batch reaches it (spelled otherwise on a medium that
// ignores case) leaves the file as NameTaken, takenBy naming the holder;
// names freed earlier in the batch are free; entries known not to be files
// are NotAFile.
BatchPlan planBatch(const BatchRequest &request, const std::optional<FolderFacts> &facts = {});
