#pragma once

#include "batchplan.h"

#include <QAbstractTableModel>

// What a batch would do with each listed file, as a table a screen reader
// reads by its named columns: the name, the new name, and what becomes of
// the file and why. Set at once from a plan made elsewhere.
class PreviewModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column { NameColumn, NewNameColumn, FateColumn, ColumnCount };
    // Of a new name: where in its displayed text the replacement text went,
    // as a list of QPoint(start, length); length 0 where the search text
    // was taken out and nothing put in.
    static constexpr int ReplacedPartsRole = Qt::UserRole + 1;

    using QAbstractTableModel::QAbstractTableModel;

    void setPlan(const BatchRequest &request, BatchPlan plan, const NameLimits &limits);
    // How many files the batch changes, and how many it leaves for a
    // reason (not counting those without the search text).
    qsizetype changing() const { return m_changing; }
    qsizetype left() const { return m_left; }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

private:
    QString fateText(qsizetype row) const;
    QVariant replacedParts(qsizetype row) const;

    QList<QByteArray> m_names;
    BatchPlan m_plan;
    NameLimits m_limits;
    BatchAction m_action = BatchAction::Rename;
    QString m_searchText;
    QString m_replacementText;
    qsizetype m_changing = 0;
    qsizetype m_left = 0;
};
