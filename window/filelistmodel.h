#pragma once

#include <QAbstractListModel>
#include <QList>

// A flat list of file names, filled at once from one read of a folder.
class FileListModel : public QAbstractListModel
{
    Q_OBJECT

public:
    using QAbstractListModel::QAbstractListModel;

    // Names as bytes, already filtered and sorted.
    void setNames(QList<QByteArray> names);
    const QList<QByteArray> &names() const { return m_names; }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

private:
    QList<QByteArray> m_names;
};
