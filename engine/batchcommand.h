#pragma once

#include "batchrequest.h"

#include <optional>

class FileListing;
class FolderView;
class TextBoxes;
class FileOperations;

// The request behind a button, read from the window's controls, or nothing
// when there is nothing to do: an empty list, both texts empty, or a search
// text equal to the pattern text. Index 0 renames, any other copies.
std::optional<BatchRequest> batchRequestFrom(int Index, const FileListing &File1,
                                             const FolderView &Dir1, const TextBoxes &Text1);

// The whole command in one call: the request, the batch, and the list's
// re-read at the end (not after a guard stopped it).
void runBatchCommand(int Index, FileListing &File1, const FolderView &Dir1, const TextBoxes &Text1,
                     FileOperations &operations);
