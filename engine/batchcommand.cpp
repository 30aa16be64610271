#include "batchcommand.h"

#include "batchinputs.h"
#include "fileoperations.h"
#include "newname.h"
#include "replacestring.h"
#include "saferename.h"

#include <QFile>

namespace {

constexpr QChar separator = u'/';

class OpenFolder
{
public:
    OpenFolder(FileOperations &operations, const QString &path)
        : m_operations(operations), m_handle(operations.openFolder(QFile::encodeName(path)))
    {
    }
    ~OpenFolder()
    {
        if (isOpen())
            m_operations.closeFolder(m_handle);
    }
    OpenFolder(const OpenFolder &) = delete;
    OpenFolder &operator=(const OpenFolder &) = delete;

    bool isOpen() const { return m_handle >= 0; }
    int handle() const { return m_handle; }

private:
    FileOperations &m_operations;
    int m_handle;
};

// The name a listed file is to take, or nothing when the file is to stay as
// it is: unchanged, not decodable without loss, or refused as a name.
std::optional<QByteArray> newNameFor(const QByteArray &name, const TextBoxes &Text1, long nameMax)
{
    const std::optional<QString> decoded = decodeNameExactly(name);
    if (!decoded)
        return std::nullopt;
    const QString replaced = ReplaceString(*decoded, Text1.text(TextBoxes::SearchText),
                                           Text1.text(TextBoxes::ReplacementText));
    if (replaced == *decoded)
        return std::nullopt;
    std::optional<QByteArray> encoded = encodeNameExactly(replaced);
    if (!encoded || !isAcceptableName(*encoded, nameMax))
        return std::nullopt;
    return encoded;
}

} // namespace

void runBatchCommand(int Index, FileListing &File1, const FolderView &Dir1, const TextBoxes &Text1,
                     FileOperations &operations)
{
    if (File1.count() == 0)
        return;
    const QString searchText = Text1.text(TextBoxes::SearchText);
    if (searchText.isEmpty() && Text1.text(TextBoxes::ReplacementText).isEmpty())
        return;
    if (searchText == Text1.text(TextBoxes::PatternText))
        return;

    QString prefix = Dir1.folderPath();
    if (!prefix.endsWith(separator))
        prefix += separator;

    // Every file is reached through this one handle by its bare name, so the
    // prefix is joined to names by the kernel, never by string building.
    const OpenFolder folder(operations, prefix);
    if (folder.isOpen()) {
        const long nameMax = operations.nameMax(folder.handle());
        const qsizetype last = File1.count() - 1;
        for (qsizetype i = 0; i <= last; ++i) {
            const QByteArray name = File1.fileName(i);
            const std::optional<QByteArray> newName = newNameFor(name, Text1, nameMax);
            if (!newName)
                continue;
            // A file that cannot be renamed or copied stays as it is; the
            // batch goes on with the next one.
            if (Index == 0)
                renameWithoutReplacing(operations, folder.handle(), name, *newName);
            else
                operations.copyExclusive(folder.handle(), name, *newName);
        }
    }
    // else: a folder that cannot be opened leaves every file as it is.

    File1.reread();
}
