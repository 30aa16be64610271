/*
 * Registers a factory that hands Qt an accessible interface for progress bars bearing one object
 * name, and answers value queries with the bar's displayed text.
 */
#include "progressbaraccessible.h"

#include "accessiblefactory.h"

#include <QProgressBar>

namespace {

QAccessibleInterface *progressBarInterface(const QString &className, QObject *object)
{
    if (className == QLatin1StringView("QProgressBar") && object
        && object->objectName() == ProgressBarAccessible::objectName)
        return new ProgressBarAccessible(static_cast<QWidget *>(object));
    return nullptr;
}

} // namespace

ProgressBarAccessible::ProgressBarAccessible(QWidget *bar)
    : QAccessibleWidget(bar, QAccessible::ProgressBar)
{
}

void ProgressBarAccessible::install()
{
    installAccessibleFactory<progressBarInterface>();
}

QString ProgressBarAccessible::text(QAccessible::Text t) const
{
    // The cast relies on the className check in progressBarInterface; the constructor itself takes
    // whatever QWidget it is given.
    if (t == QAccessible::Value)
        return static_cast<QProgressBar *>(widget())->text();
    return QAccessibleWidget::text(t);
}
