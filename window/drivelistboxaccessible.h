#pragma once

#include <QAccessibleWidget>

// What a screen reader hears of Drive1. Qt's own interface for combo boxes
// names one on Linux by its chosen item and ignores the accessible name, so
// "/" would be announced instead of what the control is. This one is named
// by the accessible name, tells the chosen volume as its value, and drops
// its list down as Qt's does.
class DriveListBoxAccessible : public QAccessibleWidget
{
public:
    explicit DriveListBoxAccessible(QWidget *widget);

    // Makes Qt use this interface for every DriveListBox.
    static void install();

    int childCount() const override;
    QAccessibleInterface *child(int index) const override;
    int indexOfChild(const QAccessibleInterface *child) const override;
    QString text(QAccessible::Text t) const override;
    QAccessible::State state() const override;

    QStringList actionNames() const override;
    void doAction(const QString &actionName) override;
    QStringList keyBindingsForAction(const QString &actionName) const override;
};
