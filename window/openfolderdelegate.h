#pragma once

#include "escapednamedelegate.h"

// Draws Dir1's items so that the open folder cannot be mistaken for one
// only highlighted: the open folder is drawn highlighted wherever the
// current item is; the current item, which a click or the arrow keys move
// and which is not yet open, gets only the focus frame.
class OpenFolderDelegate : public EscapedNameDelegate
{
    Q_OBJECT

public:
    using EscapedNameDelegate::EscapedNameDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
};
