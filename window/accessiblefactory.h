#pragma once

#include <QAccessible>

// Makes Qt ask a factory for the interfaces of the program's own controls,
// once however often called: Qt keeps every factory it is given.
template<QAccessible::InterfaceFactory factory>
void installAccessibleFactory()
{
    static const bool installed = [] {
        QAccessible::installFactory(factory);
        return true;
    }();
    Q_UNUSED(installed);
}
