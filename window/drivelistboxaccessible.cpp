/*
 * Answers accessibility queries about a drive selector from the live combo box; nothing is cached
 * here. Once install() has run, a query for such a widget yields a DriveListBoxAccessible. Its
 * single child is the view inside the popup, and that view's visibility decides both the expanded
 * state and what doAction() does.
 */
#include "drivelistboxaccessible.h"

#include "accessiblefactory.h"

#include <QAbstractItemView>
#include <QComboBox>

namespace {

// Null leaves the object to whatever else can provide an interface. The cast relies on the
// isWidgetType() check before it.
QAccessibleInterface *driveListBoxInterface(const QString &className, QObject *object)
{
    if (className == QLatin1StringView("DriveListBox") && object && object->isWidgetType())
        return new DriveListBoxAccessible(static_cast<QWidget *>(object));
    return nullptr;
}

// The drive selector is a combo box to everything said here.
QComboBox *comboBox(QWidget *widget)
{
    return static_cast<QComboBox *>(widget);
}

} // namespace

DriveListBoxAccessible::DriveListBoxAccessible(QWidget *widget)
    : QAccessibleWidget(widget, QAccessible::ComboBox)
{
}

void DriveListBoxAccessible::install()
{
    installAccessibleFactory<driveListBoxInterface>();
}

int DriveListBoxAccessible::childCount() const
{
    return 1; // the list that drops down
}

QAccessibleInterface *DriveListBoxAccessible::child(int index) const
{
    return index == 0 ? QAccessible::queryAccessibleInterface(comboBox(widget())->view()) : nullptr;
}

// Compares the underlying object, so another interface for the same view still counts as child 0.
int DriveListBoxAccessible::indexOfChild(const QAccessibleInterface *child) const
{
    return child && child->object() == comboBox(widget())->view() ? 0 : -1;
}

// With accessible name "Drive" and item "/", Name gives "Drive" and Value "/"; without an
// accessible name both give "/".
QString DriveListBoxAccessible::text(QAccessible::Text t) const
{
    switch (t) {
    case QAccessible::Name:
        if (!widget()->accessibleName().isEmpty())
            return widget()->accessibleName();
        return comboBox(widget())->currentText();
    case QAccessible::Value:
        return comboBox(widget())->currentText();
    default:
        return QAccessibleWidget::text(t);
    }
}

QAccessible::State DriveListBoxAccessible::state() const
{
    QAccessible::State state = QAccessibleWidget::state();
    state.expandable = true;
    state.expanded = comboBox(widget())->view()->isVisible();
    return state;
}

QStringList DriveListBoxAccessible::actionNames() const
{
    return { showMenuAction(), pressAction() };
}

// Both actions toggle the list; other names do nothing.
void DriveListBoxAccessible::doAction(const QString &actionName)
{
    if (actionName != showMenuAction() && actionName != pressAction())
        return;
    QComboBox *box = comboBox(widget());
    if (box->view()->isVisible())
        box->hidePopup();
    else
        box->showPopup();
}

QStringList DriveListBoxAccessible::keyBindingsForAction(const QString &) const
{
    return {};
}
