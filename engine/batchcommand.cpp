#include "batchcommand.h"

#include "batch.h"
#include "batchinputs.h"

namespace {

constexpr QChar separator = u'/';

// The listing's own folder, which the window keeps the same as the open
// one; what it knows of another folder is worth nothing here.
bool sameFolder(QString listed, const QString &withSeparator)
{
    if (!listed.endsWith(separator))
        listed += separator;
    return listed == withSeparator;
}

} // namespace

std::optional<BatchRequest> batchRequestFrom(int Index, const FileListing &File1,
                                             const FolderView &Dir1, const TextBoxes &Text1)
{
    if (File1.count() == 0)
        return std::nullopt;
    BatchRequest request;
    request.searchText = Text1.text(TextBoxes::SearchText);
    request.replacementText = Text1.text(TextBoxes::ReplacementText);
    if (request.searchText.isEmpty() && request.replacementText.isEmpty())
        return std::nullopt;
    if (request.searchText == Text1.text(TextBoxes::PatternText))
        return std::nullopt;

    request.folder = Dir1.folderPath();
    if (!request.folder.endsWith(separator))
        request.folder += separator;
    // The listing as it stands now: files that appear during the batch are
    // not part of it.
    const qsizetype count = File1.count();
    request.names.reserve(count);
    for (qsizetype i = 0; i < count; ++i)
        request.names.append(File1.fileName(i));
    const std::optional<ListedEntries> listed = File1.entriesIfCurrent();
    if (listed && sameFolder(listed->folder, request.folder))
        request.linksAsListed = listed->links;
    request.action = Index == 0 ? BatchAction::Rename : BatchAction::Copy;
    return request;
}

std::optional<BatchResult> runBatchCommand(int Index, const FileListing &File1,
                                           const FolderView &Dir1, const TextBoxes &Text1,
                                           FileOperations &operations)
{
    const std::optional<BatchRequest> request = batchRequestFrom(Index, File1, Dir1, Text1);
    if (!request)
        return std::nullopt;
    return runBatch(*request, operations);
}
