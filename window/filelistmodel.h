#pragma once

#include "filenametable.h"

#include <QAbstractListModel>

#include <memory>
#include <vector>

// The names File1 shows: the rows of a sorted name table that pass the
// pattern, set at once after each read of the folder.
class FileListModel : public QAbstractListModel
{
    Q_OBJECT

public:
    using QAbstractListModel::QAbstractListModel;

    // rows: sorted positions in the table, in the order to show them.
    void setRows(std::shared_ptr<const FileNameTable> table, std::vector<quint32> rows);

    qsizetype count() const { return qsizetype(m_rows.size()); }
    QByteArrayView bytesAt(qsizetype row) const { return m_table->bytesAt(m_rows[row]); }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

private:
    std::shared_ptr<const FileNameTable> m_table;
    std::vector<quint32> m_rows;
};
