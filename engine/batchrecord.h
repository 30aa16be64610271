#pragma once

#include "batchrequest.h"

class FileOperations;

// What a running batch tells the history that undo reads, as it goes.
// Called on the thread that runs the batch.
class BatchRecord
{
public:
    virtual ~BatchRecord() = default;

    // The batch has its folder and its turn, and starts.
    virtual void begin(FileOperations &operations, int folder, const BatchRequest &request) = 0;
    // The listed file at this position, found as `found`, is about to be
    // renamed or copied to newName (moved to the trash: newName empty).
    virtual void fileStarting(qsizetype position, const QByteArray &newName,
                              const FileIdentity &found)
            = 0;
    // It was, and is now `made`.
    virtual void fileDone(qsizetype position, const QByteArray &newName, const FileIdentity &made)
            = 0;
    // It was not: it is where it was.
    virtual void fileLeft(qsizetype position) = 0;
    // The batch is over.
    virtual void end() = 0;
};
