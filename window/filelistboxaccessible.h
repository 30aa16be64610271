#pragma once

#include <QAccessibleWidget>
#include <QHash>

class QAbstractItemView;

// What a screen reader is told of File1: a list read row by row, each row a
// listed name. Rows cannot be chosen (the buttons take every listed file),
// so, unlike in Qt's own list, no row offers to be chosen (Toggle).
class FileListBoxAccessible : public QAccessibleWidget
{
public:
    explicit FileListBoxAccessible(QWidget *list);
    ~FileListBoxAccessible() override;

    // Makes Qt use this interface for every FileListBox.
    static void install();

    int childCount() const override;
    QAccessibleInterface *child(int index) const override;
    int indexOfChild(const QAccessibleInterface *child) const override;
    QAccessibleInterface *childAt(int x, int y) const override;
    QAccessibleInterface *focusChild() const override;

private:
    QAbstractItemView *view() const;
    // The rows' interfaces are made when asked for and dropped whenever
    // the list changes: a row number then names another name.
    void forgetRows();

    mutable QHash<int, QAccessible::Id> m_rows;
};
