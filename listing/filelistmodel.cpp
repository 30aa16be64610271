/*
 * Shows chosen rows of a shared name table and finds out lazily which of them are not regular
 * files. Drawing a row calls flags(), which asks isFile(); a row of unknown kind is queued there,
 * looked at on a detached thread by lookUpAsked(), and greyed when the answer comes back. The
 * row's state in m_looked goes from 0 to 3 to 1 or 2, and the serial ties answers to the rows they
 * were asked for.
 */
#include "filelistmodel.h"

#include "displayname.h"
#include "folderentry.h"

#include <sys/stat.h>

FileListModel::FileListModel(QObject *parent) : QAbstractListModel(parent), m_lookUps(this) { }

void FileListModel::setRows(std::shared_ptr<const FileNameTable> table, std::vector<quint32> rows,
                            const QByteArray &folder)
{
    beginResetModel();
    m_table = std::move(table);
    m_rows = std::move(rows);
    m_folder = folder;
    // One state per row, by the same index as m_rows; both must be replaced together.
    m_looked.assign(m_rows.size(), 0);
    m_asked.clear();
    ++m_rowsSerial;
    endResetModel();
}

int FileListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant FileListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || size_t(index.row()) >= m_rows.size())
        return {};
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole)
        return displayName(bytesAt(index.row()));
    return {};
}

Qt::ItemFlags FileListModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags flags = QAbstractListModel::flags(index);
    if (index.isValid() && size_t(index.row()) < m_rows.size() && !isFile(index.row()))
        flags &= ~Qt::ItemIsEnabled; // greyed: the batch passes it by
    return flags;
}

bool FileListModel::isFile(int row) const
{
    if (!m_table->isKindUnknownAt(m_rows[row]))
        return true;
    if (m_looked[row] == 0) {
        // Marked as asked at once, so that repeated drawing does not queue the row again.
        m_looked[row] = 3;
        // Only the first row posts the call; rows drawn before it runs join the same list.
        if (m_asked.empty())
            QMetaObject::invokeMethod(const_cast<FileListModel *>(this),
                                      &FileListModel::lookUpAsked, Qt::QueuedConnection);
        m_asked.push_back(row);
    }
    return m_looked[row] != 2;
}

// The rows drawn since the last look, looked at together.
void FileListModel::lookUpAsked()
{
    std::vector<std::pair<int, QByteArray>> asked;
    // Full paths are copied here, on the model's thread, so the worker touches neither the model
    // nor its table. Emptying m_asked lets the next drawn row post a new call.
    for (const int row : std::exchange(m_asked, {}))
        asked.emplace_back(row, m_folder + '/' + bytesAt(row).toByteArray());
    using Kinds = std::vector<std::pair<int, bool>>;
    m_lookUps.run<Kinds>(
            [asked = std::move(asked)] {
                Kinds kinds;
                for (const auto &[row, path] : asked)
                    kinds.emplace_back(row, pathIsOfKind(path, S_IFREG));
                return kinds;
            },
            [this, serial = m_rowsSerial](Kinds kinds) {
                // Row numbers in a late answer would point at other names, or past the end, once
                // setRows() has run again.
                if (serial != m_rowsSerial)
                    return;
                for (const auto &[row, isFile] : kinds) {
                    m_looked[size_t(row)] = isFile ? 1 : 2;
                    // A row found to be a file already looks like one, so only the others need
                    // drawing again.
                    if (!isFile)
                        Q_EMIT dataChanged(index(row), index(row));
                }
            });
}
