#include "progressbaraccessible.h"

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
    // Once per program: Qt keeps every factory it is given.
    static const bool installed = [] {
        QAccessible::installFactory(progressBarInterface);
        return true;
    }();
    Q_UNUSED(installed);
}

QString ProgressBarAccessible::text(QAccessible::Text t) const
{
    if (t == QAccessible::Value)
        return static_cast<QProgressBar *>(widget())->text();
    return QAccessibleWidget::text(t);
}
