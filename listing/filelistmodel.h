#pragma once

#include "detachedwork.h"
#include "filenametable.h"

#include <QAbstractListModel>

#include <memory>
#include <vector>

// The names File1 shows: the rows of a sorted name table that pass the
// pattern, set at once after each read of the folder or change of pattern.
class FileListModel : public QAbstractListModel
{
    Q_OBJECT

public:
    explicit FileListModel(QObject *parent = nullptr);

    // rows: sorted positions in the table, in the order to show them;
    // folder: where the names are, to look at those whose kind is unknown.
    void setRows(std::shared_ptr<const FileNameTable> table, std::vector<quint32> rows,
                 const QByteArray &folder);

    qsizetype count() const { return qsizetype(m_rows.size()); }
    QByteArrayView bytesAt(qsizetype row) const { return m_table->bytesAt(m_rows[row]); }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    bool isFile(int row) const;
    void lookUpAsked();

    std::shared_ptr<const FileNameTable> m_table;
    std::vector<quint32> m_rows;
    QByteArray m_folder;
    // Rows listed without knowing their kind, looked at once when first
    // drawn, on a thread (a medium may not answer): 0 not yet, 1 a file,
    // 2 something else, 3 asked. Shown as files until told otherwise.
    mutable std::vector<quint8> m_looked;
    mutable std::vector<int> m_asked; // rows to look at, in one go
    DetachedWork m_lookUps;
    quint64 m_rowsSerial = 0; // answers for rows set before are let go
};
