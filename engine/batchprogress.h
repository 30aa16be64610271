#pragma once

#include <QtGlobal>

// How a running batch reports how far it got and learns that it is to
// stop. Called on the thread that runs the batch.
class BatchProgress
{
public:
    virtual ~BatchProgress() = default;

    // Before the listed file at this position is handled.
    virtual void fileStarted(qsizetype position) = 0;
    // While a file is copied: bytes written so far of its size.
    virtual void bytesCopied(qint64 done, qint64 size) = 0;
    // Asked before each file and between the blocks of a copy. A file in
    // hand is finished (a rename) or abandoned without a trace (a copy).
    virtual bool stopRequested() const = 0;
};
