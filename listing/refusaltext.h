#pragma once

#include "batchrequest.h"

#include <QString>

// Why a file's new name cannot be taken (a NameRefused result), as a clause
// that the preview and the account each end in their own way ("…ため、
// そのまま"): the character the medium does not take, or its limit for a
// long name in the units it counts.
QString refusalReason(const FileResult &file, const NameLimits &limits);
