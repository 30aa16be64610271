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

// The request and its batch in one call, without a window: nothing where a
// guard stopped it.
std::optional<BatchResult> runBatchCommand(int Index, const FileListing &File1,
                                           const FolderView &Dir1, const TextBoxes &Text1,
                                           FileOperations &operations);
