#pragma once

#include <QByteArray>

class FileOperations;

// Renames files inside one folder without ever replacing another file, by
// the safest way the folder's medium offers. What the medium cannot do is
// learnt from its first answer and not asked again, since each refused call
// costs a round trip on slow media.
class SafeRenamer
{
public:
    SafeRenamer(FileOperations &operations, int folder);

    // Returns 0 or an errno value; on failure the file keeps its old name.
    // A new name that differs in letter case only goes through a temporary
    // name, so that media which ignore case rename it too.
    int rename(const QByteArray &from, const QByteArray &to);

    // Moves a file to a name that nothing holds; EEXIST when one does.
    int moveToFreeName(const QByteArray &from, const QByteArray &to);

    // A hidden name in the folder that shows whose it is: the file's own
    // name where the medium takes the length, else a short one.
    QByteArray temporaryName(const QByteArray &name, int attempt, const char *suffix) const;

    // Where a temporary name was too long for the medium.
    void useShortTemporaryNames() { m_shortTemporaryNames = true; }

    // Whether unnamed files are still worth asking for here.
    bool unnamedFiles() const { return m_unnamedFiles; }
    void noUnnamedFiles() { m_unnamedFiles = false; }

    FileOperations &operations() const { return m_operations; }
    int folder() const { return m_folder; }

private:
    enum class Offered { Unknown, Yes, No };

    int linkAndUnlink(const QByteArray &from, const QByteArray &to);
    int claimAndRename(const QByteArray &from, const QByteArray &to);
    int renameThroughTemporary(const QByteArray &from, const QByteArray &to);

    FileOperations &m_operations;
    int m_folder;
    Offered m_noReplaceRenames = Offered::Unknown;
    Offered m_hardLinks = Offered::Unknown;
    bool m_shortTemporaryNames = false;
    bool m_unnamedFiles = true;
};
