#pragma once

#include "batchrequest.h"

// What a batch means to do with each listed file, worked out before it
// touches any: for each listed name, in the request's order, the new name
// (fate NotReached: the file is to be renamed or copied there), or why the
// file keeps its name. The batch carries it out; its progress and its
// account read it.
using BatchPlan = QList<FileResult>;

BatchPlan planBatch(const BatchRequest &request);
