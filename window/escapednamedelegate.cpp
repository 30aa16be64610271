/*
 * Draws names that contain a backslash piece by piece, escapes as framed labels, and leaves all
 * other names to QStyledItemDelegate. displayParts() splits the shown text and label() gives an
 * escape its short form. paint() and sizeHint() both measure pieces with partWidth(), so the width
 * asked for agrees with the width drawn; a change to the frame's spacing belongs there.
 */
#include "escapednamedelegate.h"

#include "displayname.h"

#include <QApplication>
#include <QPainter>

using namespace Qt::StringLiterals;

namespace {

constexpr int framePadding = 2; // between the frame and its label
constexpr int frameGap = 1; // between the frame and the text beside it

// An escape takes its label's width plus 2 * (2 + 1) = 6 pixels for padding and gap on both sides.
int partWidth(const QFontMetrics &metrics, const DisplayPart &part)
{
    if (!part.escape)
        return metrics.horizontalAdvance(part.text);
    return metrics.horizontalAdvance(EscapedNameDelegate::label(part.text))
            + 2 * (framePadding + frameGap);
}

// Whether the shown name is drawn otherwise than its text reads: with
// escapes, or with a backslash of the name's own, shown doubled in the text.
bool drawnByParts(const QString &shown)
{
    return shown.contains(u'\\');
}

} // namespace

QString EscapedNameDelegate::label(const QString &escape)
{
    const QStringView code = QStringView(escape).sliced(1);
    if (code == u"n")
        return u"LF"_s;
    if (code == u"t")
        return u"TAB"_s;
    if (code == u"r")
        return u"CR"_s;
    // Has to come before the general x case, which would turn it into 0x20.
    if (code == u"x20")
        return u"SP"_s;
    if (code.startsWith(u'x'))
        return u"0x"_s + code.sliced(1).toString();
    // \uHHHH and \UHHHHHHHH as U+ with four digits at least.
    QString digits = code.sliced(1).toString();
    // 0001F600 loses three zeros and stops at 1F600; 000A already has four digits and stays.
    while (digits.size() > 4 && digits.startsWith(u'0'))
        digits.remove(0, 1);
    return u"U+"_s + digits;
}

void EscapedNameDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                const QModelIndex &index) const
{
    // The filled copy is for drawing by parts; the base class gets the untouched option, as it
    // fills in its own.
    QStyleOptionViewItem item = option;
    initStyleOption(&item, index);
    if (!drawnByParts(item.text)) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    const QList<DisplayPart> parts = displayParts(item.text);
    // Background, highlight, icon and focus as usual; the text by parts.
    item.text.clear();
    const QWidget *widget = option.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &item, painter, widget);

    const QRect textRect = style->subElementRect(QStyle::SE_ItemViewItemText, &item, widget)
                                   .adjusted(2, 0, -2, 0); // the style's own text margin
    const QPalette::ColorGroup group
            = !(option.state & QStyle::State_Enabled) ? QPalette::Disabled : QPalette::Normal;
    const bool selected = option.state & QStyle::State_Selected;
    const QColor textColour
            = item.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text);
    // On a highlighted row the frame takes the text's colour, since the link colour is chosen for
    // the ordinary background.
    const QColor escapeColour = selected ? textColour : item.palette.color(group, QPalette::Link);

    painter->save();
    // Parts are not elided: what runs past the text area is cut off here.
    painter->setClipRect(textRect);
    painter->setFont(item.font);
    const QFontMetrics metrics(item.font);
    int x = textRect.left();
    for (const DisplayPart &part : parts) {
        const int width = partWidth(metrics, part);
        const QRect rect(x, textRect.top(), width, textRect.height());
        if (part.escape) {
            // drawRect() with a thin pen covers one pixel more to the right and below than the
            // rectangle's size. A part 30 wide and 16 high gives a frame of 27 by 13, painted as
            // 28 by 14, which leaves one pixel free on each side.
            const QRect frame = rect.adjusted(frameGap, 1, -frameGap - 1, -2);
            painter->setPen(escapeColour);
            painter->drawRect(frame);
            painter->drawText(frame, Qt::AlignCenter, label(part.text));
        } else {
            painter->setPen(textColour);
            painter->drawText(rect, Qt::AlignVCenter | Qt::AlignLeft, part.text);
        }
        x += width;
    }
    painter->restore();
}

QSize EscapedNameDelegate::sizeHint(const QStyleOptionViewItem &option,
                                    const QModelIndex &index) const
{
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    QStyleOptionViewItem item = option;
    initStyleOption(&item, index);
    if (!drawnByParts(item.text))
        return size;
    const QFontMetrics metrics(item.font);
    int drawn = 0;
    for (const DisplayPart &part : displayParts(item.text))
        drawn += partWidth(metrics, part);
    // The base size already counts the plain text, so only the excess is added: 52 drawn against
    // 40 plain adds 12, while 35 against 40 adds nothing.
    size.rwidth() += std::max(0, drawn - metrics.horizontalAdvance(item.text));
    return size;
}
