#pragma once

#include "batchplan.h"
#include "inodetable.h"

#include <optional>

class FileOperations;

// What a running batch tells the history that undo reads, as it goes.
// Called on the thread that runs the batch.
class BatchRecord
{
public:
    virtual ~BatchRecord() = default;

    // Whether begin() is to be given each name's inode number, where the
    // batch reads the folder anyway.
    virtual bool takesInodeNumbers() const { return false; }
    // The batch has its folder and its turn, and starts. inodes: each
    // name's inode number, where the batch read the folder as it started.
    virtual void begin(FileOperations &operations, int folder, const BatchRequest &request,
                       const BatchPlan &plan, std::optional<InodeTable> inodes)
            = 0;
    // The listed file at this position is about to be renamed or copied to
    // its planned name (or moved to the trash).
    virtual void fileStarting(qsizetype position) = 0;
    // It was, and is now `made` where the batch looked (inode 0 where it
    // did not: the file is what it was before).
    virtual void fileDone(qsizetype position, const FileIdentity &made) = 0;
    // It was not: it is where it was.
    virtual void fileLeft(qsizetype position) = 0;
    // The batch is over.
    virtual void end() = 0;
};
