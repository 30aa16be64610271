/*
 * Replaces the view's selected state with the model's OpenFolderRole, on a copy of the option,
 * before the base class draws the item.
 */
#include "openfolderdelegate.h"

#include "foldertreemodel.h"

void OpenFolderDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                               const QModelIndex &index) const
{
    QStyleOptionViewItem shown = option;
    shown.state.setFlag(QStyle::State_Selected,
                        index.data(FolderTreeModel::OpenFolderRole).toBool());
    EscapedNameDelegate::paint(painter, shown, index);
}
