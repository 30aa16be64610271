#pragma once

#include <QStyledItemDelegate>

// Draws a new name with the parts the replacement text made marked, as a
// highlighter would, and a thin bar where text was only taken out.
class ReplacedPartsDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
};
