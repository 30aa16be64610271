#pragma once

#include "batchplan.h"

class BatchProgress;
class BatchRecord;
class FileOperations;

// Gives every listed file its new name from ReplaceString and renames or
// copies it there, never replacing another file. A file that cannot be
// handled is left as it is and the batch goes on with the next one; so is
// every listed entry that is not a regular file, and every file whose new
// name would hide it. Where the request says what each file must still be,
// one that is no longer that is left too.
BatchResult runBatch(const BatchRequest &request, FileOperations &operations,
                     BatchProgress *progress = nullptr);
// The same with the request's plan made beforehand, telling record what
// it did as it goes.
BatchResult runBatch(const BatchRequest &request, const BatchPlan &plan, FileOperations &operations,
                     BatchProgress *progress = nullptr, BatchRecord *record = nullptr);
