#include "enteractivatesbutton.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QKeyEvent>

void EnterActivatesButton::installOn(QAbstractButton *button)
{
    button->installEventFilter(new EnterActivatesButton(button));
}

bool EnterActivatesButton::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease)
        return false;
    const auto *key = static_cast<QKeyEvent *>(event);
    const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    if (!enter || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
        return false;
    // Handed on as Space, so pressing, releasing, holding the key down and
    // leaving the button behave as they do with Space.
    QKeyEvent space(key->type(), Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "),
                    key->isAutoRepeat());
    QCoreApplication::sendEvent(watched, &space);
    event->setAccepted(space.isAccepted());
    return true;
}
