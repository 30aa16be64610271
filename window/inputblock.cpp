/*
 * Swallows key, mouse, touch and drag events for one window through an event filter on the whole
 * application. The constructor installs the filter and pushes a wait cursor; the destructor undoes
 * both. Paint, timer and other events pass, and letThrough() exempts one dialog.
 */
#include "inputblock.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

namespace {

bool isUserInput(const QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::InputMethod:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
        return true;
    default:
        return false;
    }
}

} // namespace

InputBlock::InputBlock(QWidget *window) : m_window(window)
{
    // Application-wide: input reaches the window's controls directly, not
    // through the window.
    qApp->installEventFilter(this);
    QApplication::setOverrideCursor(Qt::WaitCursor);
}

InputBlock::~InputBlock()
{
    qApp->removeEventFilter(this);
    QApplication::restoreOverrideCursor();
}

void InputBlock::letThrough(QWidget *dialog)
{
    m_dialog = dialog;
    // Replaces the top of the cursor stack instead of pushing onto it, so the single restore in
    // the destructor still balances.
    QApplication::changeOverrideCursor(Qt::BusyCursor);
}

bool InputBlock::eventFilter(QObject *watched, QEvent *event)
{
    if (isUserInput(event) && watched->isWidgetType()) {
        auto *widget = static_cast<QWidget *>(watched);
        const bool inDialog = m_dialog && (widget == m_dialog || m_dialog->isAncestorOf(widget));
        // isAncestorOf() stops at window borders, so a child that is a window of its own is not
        // blocked.
        if (!inDialog && (widget == m_window || m_window->isAncestorOf(widget))) {
            if (event->type() == QEvent::KeyPress
                && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape)
                Q_EMIT escapePressed();
            // True ends the event here, before the widget sees it.
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}
