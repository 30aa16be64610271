#pragma once

class FileListing;
class FolderView;
class TextBoxes;
class FileOperations;

// The batch behind both buttons: every listed file gets its new name from
// ReplaceString and is renamed to it (Index 0) or copied to it (any other
// Index). Failures of single files are left behind silently; the listing is
// re-read at the end.
void runBatchCommand(int Index, FileListing &File1, const FolderView &Dir1, const TextBoxes &Text1,
                     FileOperations &operations);
