#pragma once

#include <QByteArray>
#include <QString>

#include "batchrequest.h"

#include <optional>

// What the batch command reads from the window. The window implements these;
// tests and benchmarks use their own.

class FileListing
{
public:
    virtual ~FileListing() = default;
    virtual qsizetype count() const = 0;
    // The bare name at a position, as the exact bytes the file system holds.
    virtual QByteArray fileName(qsizetype position) const = 0;
    // Where the folder has been watched since it was read and nothing has
    // changed in it since, what that read told (see BatchRequest).
    virtual std::optional<ListedEntries> entriesIfCurrent() const { return std::nullopt; }
};

class FolderView
{
public:
    virtual ~FolderView() = default;
    virtual QString folderPath() const = 0;
};

class TextBoxes
{
public:
    enum Box { SearchText = 0, ReplacementText = 1, PatternText = 2 };

    virtual ~TextBoxes() = default;
    virtual QString text(Box box) const = 0;
};
