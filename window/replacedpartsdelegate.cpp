/*
 * Paints an item in two passes: the style draws everything but the text, then a text layout draws
 * the name over it with its marked ranges and cut bars. Rows without parts keep the base class's
 * painting.
 */
#include "replacedpartsdelegate.h"

#include "previewmodel.h"

#include <QApplication>
#include <QPainter>
#include <QTextLayout>

void ReplacedPartsDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                  const QModelIndex &index) const
{
    const QVariantList parts = index.data(PreviewModel::ReplacedPartsRole).toList();
    if (parts.isEmpty()) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    QStyleOptionViewItem item = option;
    initStyleOption(&item, index);
    const QString text = item.text;
    // Cleared so that the style draws background, selection and icon but no text, which would
    // otherwise show beneath the layout's.
    item.text.clear();
    const QWidget *widget = option.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &item, painter, widget);

    const QRect area = style->subElementRect(QStyle::SE_ItemViewItemText, &item, widget)
                               .adjusted(3, 0, -3, 0);
    const bool selected = item.state & QStyle::State_Selected;
    // A marker's yellow, which reads on light and dark themes alike as the
    // text on it is drawn dark.
    const QColor marker(255, 225, 120);
    QTextCharFormat marked;
    marked.setBackground(marker);
    marked.setForeground(QColor(20, 20, 20));
    QList<QTextLayout::FormatRange> ranges;
    QList<int> cuts;
    for (const QVariant &part : parts) {
        // A part is a point: x the start, y the length. (4, 3) marks characters 4 to 6; (4, 0)
        // puts a bar before character 4.
        const QPoint range = part.toPoint();
        if (range.y() > 0)
            ranges.append({ range.x(), range.y(), marked });
        else
            cuts.append(range.x());
    }
    QTextLayout layout(text, item.font);
    layout.setFormats(ranges);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    // Wide enough to keep the name on one line; what exceeds the cell is clipped, not elided.
    line.setLineWidth(1e6);
    layout.endLayout();

    painter->save();
    painter->setClipRect(area);
    painter->setPen(item.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
    const QPointF origin(area.left(), area.top() + (area.height() - line.height()) / 2);
    layout.draw(painter, origin);
    for (const int cut : std::as_const(cuts)) {
        const qreal x = origin.x() + line.cursorToX(cut);
        painter->fillRect(QRectF(x - 1, origin.y(), 2, line.height()), marker.darker(160));
    }
    painter->restore();
}
