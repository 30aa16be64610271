/*
 * Gives Qt an accessible interface with the window role for three widget classes, matched by class
 * name, but only where the widget is a top-level window. Otherwise the factory returns null and Qt
 * goes on looking.
 */
#include "frameaccessible.h"

#include "accessiblefactory.h"

#include <QWidget>

namespace {

QAccessibleInterface *frameInterface(const QString &className, QObject *object)
{
    static const QStringList frames = { u"Form1"_qs, u"PreviewWindow"_qs, u"HistoryWindow"_qs };
    if (!object || !object->isWidgetType() || !frames.contains(className))
        return nullptr;
    auto *widget = static_cast<QWidget *>(object);
    return widget->isWindow() ? new FrameAccessible(widget) : nullptr;
}

} // namespace

FrameAccessible::FrameAccessible(QWidget *window) : QAccessibleWidget(window, QAccessible::Window)
{
}

void FrameAccessible::install()
{
    installAccessibleFactory<frameInterface>();
}

QString FrameAccessible::text(QAccessible::Text t) const
{
    // An accessible name set on the window wins over its title.
    if (t == QAccessible::Name && widget()->accessibleName().isEmpty())
        return widget()->windowTitle();
    return QAccessibleWidget::text(t);
}
