/*
 * Lists selected names of a shared table: a view row picks an entry of m_rows, and that entry is
 * the table position to read.
 */
#include "filelistmodel.h"

// Table and rows change within one reset, so views never pair new positions with the old table.
void FileListModel::setRows(std::shared_ptr<const FileNameTable> table, std::vector<quint32> rows)
{
    beginResetModel();
    m_table = std::move(table);
    m_rows = std::move(rows);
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
        return m_table->textAt(m_rows[index.row()]).toString();
    return {};
}
