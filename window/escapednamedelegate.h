#pragma once

#include <QStyledItemDelegate>

// Draws names with escapes (displayName()) so that an escape cannot be
// taken for the name's own characters: each is drawn in a frame of the
// theme's link colour, without the backslash that Japanese fonts draw as ¥
// (U+200B as "U+200B", a newline as "LF"), and a backslash of the name
// itself is drawn single. Other names are drawn as any item is.
class EscapedNameDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // What is drawn in the frame of an escape.
    static QString label(const QString &escape);
};
