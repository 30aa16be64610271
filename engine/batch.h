#pragma once

#include "batchrequest.h"

class BatchProgress;
class FileOperations;

// Gives every listed file its new name from ReplaceString and renames or
// copies it there, never replacing another file. A file that cannot be
// handled is left as it is and the batch goes on with the next one; so is
// every listed entry that is not a regular file, and every file whose new
// name would hide it.
BatchResult runBatch(const BatchRequest &request, FileOperations &operations,
                     BatchProgress *progress = nullptr);

// What runBatch makes of a listed file before it tries anything: the new
// name (fate NotReached: the file is to be renamed or copied there), or why
// the file keeps its name.
FileResult plannedNewName(const QByteArray &name, const BatchRequest &request);
