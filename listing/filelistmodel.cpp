#include "filelistmodel.h"

#include "displayname.h"
#include "folderentry.h"

#include <sys/stat.h>

void FileListModel::setRows(std::shared_ptr<const FileNameTable> table, std::vector<quint32> rows,
                            const QByteArray &folder)
{
    beginResetModel();
    m_table = std::move(table);
    m_rows = std::move(rows);
    m_folder = folder;
    m_looked.assign(m_rows.size(), 0);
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
        const QByteArray path = m_folder + '/' + bytesAt(row).toByteArray();
        m_looked[row] = pathIsOfKind(path, S_IFREG) ? 1 : 2;
    }
    return m_looked[row] == 1;
}
