#pragma once

#include "historyentry.h"

#include <QAbstractTableModel>

// The past batches, newest first, as a table a screen reader reads by its
// named columns: when, where, what was replaced by what, and how many files
// the batch changed and how many of them were taken back since.
class HistoryModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column {
        TimeColumn,
        FolderColumn,
        ActionColumn,
        SearchColumn,
        ReplacementColumn,
        FilesColumn,
        ColumnCount
    };

    using QAbstractTableModel::QAbstractTableModel;

    // Oldest first, as the history reads them.
    void setEntries(QList<HistoryEntry> entries);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

private:
    QList<HistoryEntry> m_entries; // newest first
};
