#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringView>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

// The names of a folder's files, read at once into one block of memory:
// each name's exact bytes, its text for showing and matching, and the order
// a file manager shows them in. Folders of 100,000 files stay cheap to read,
// compare and filter.
class FileNameTable
{
public:
    // The folder's regular files and links to regular files, without
    // folders and hidden dot-files; nothing when it cannot be read. Entries
    // whose kind the file system does not give with the name (sshfs) are
    // listed without asking: a look-up per name would cost a round trip each.
    static std::optional<FileNameTable> read(const QByteArray &folder);

    // read() and sortNaturally() in one, for any thread; the previous table
    // is handed back when the folder holds the same names, so its order is
    // not made again, and where it holds just the names that were expected
    // (see withNamesChanged()), their order is taken. Nothing when the
    // folder cannot be read.
    static std::shared_ptr<const FileNameTable>
    readSorted(const QByteArray &folder, const std::shared_ptr<const FileNameTable> &previous,
               const std::shared_ptr<const FileNameTable> &expected = nullptr);

    // This table with the given names changed (old name -> new name), sorted:
    // what the folder is expected to hold after a batch, made while the
    // batch runs so that the read which follows it need not sort.
    FileNameTable withNamesChanged(const QHash<QByteArrayView, QByteArray> &newNames) const;

    // Takes one entry as readdir gives it (folder: the open folder it came
    // from, for links), if it is one the list shows.
    void addEntry(int folder, const char *name, unsigned char type);

    qsizetype size() const { return qsizetype(m_byteStarts.size()); }
    // Whether both hold the same names, read in the same order.
    bool hasSameNames(const FileNameTable &other) const
    {
        return m_bytes == other.m_bytes && m_kindUnknown == other.m_kindUnknown
                && m_links == other.m_links && m_mayHoldLeftovers == other.m_mayHoldLeftovers;
    }
    // Whether a hidden name in the folder looks like one that a batch of
    // this program cut short leaves behind, to be put right.
    bool mayHoldLeftovers() const { return m_mayHoldLeftovers; }

    // Sorts by the user's locale, letter case ignored, numbers by value.
    // Needed before names are read by their place.
    void sortNaturally();

    // Names by their place in the sorted order.
    QByteArrayView bytesAt(qsizetype sortedPosition) const;
    QStringView textAt(qsizetype sortedPosition) const;
    // Whether the name was listed without knowing it is a file: it may turn
    // out to be a folder or something else when looked at.
    bool isKindUnknownAt(qsizetype sortedPosition) const
    {
        return m_kindUnknown[m_order[sortedPosition]];
    }
    // Whether the read told every listed entry's kind, and which of them
    // are links (to files) rather than files.
    bool knowsEveryKind() const
    {
        return std::find(m_kindUnknown.begin(), m_kindUnknown.end(), true) == m_kindUnknown.end();
    }
    QList<QByteArray> linkNames() const;

private:
    QByteArrayView bytes(quint32 index) const;
    QStringView text(quint32 index) const;
    void makeTexts();
    // Takes the order of a sorted table that holds the same names, read in
    // any order; false where the names differ.
    bool takeOrderFrom(const FileNameTable &sorted);
    // An index by name, made once (by withNamesChanged()): the names as
    // positions in the sorted order, in a table open to probing.
    void makeIndex();
    qint64 sortedPositionOf(QByteArrayView name) const;

    QByteArray m_bytes; // every name followed by a NUL
    std::vector<quint32> m_byteStarts;
    std::vector<bool> m_kindUnknown;
    std::vector<quint32> m_links; // indexes
    QString m_text; // every name as text, back to back
    std::vector<quint32> m_textStarts; // one more than names
    std::vector<quint32> m_order; // sorted position -> index
    std::vector<quint32> m_indexSlots; // sorted position + 1, or 0 for none
    bool m_mayHoldLeftovers = false;
};
