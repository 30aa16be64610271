#pragma once

#include <QObject>
#include <QPointer>

class QWidget;

// While it lives, a window takes no input: it keeps repainting and
// answering the desktop, and the cursor says that it is busy. One dialog
// of the window's own can be let through. Escape is the one key it
// answers.
class InputBlock : public QObject
{
    Q_OBJECT

public:
    explicit InputBlock(QWidget *window);
    ~InputBlock() override;

    // The dialog takes input again, and the cursor says that the window is
    // busy rather than waiting.
    void letThrough(QWidget *dialog);

Q_SIGNALS:
    // Escape was pressed in the window: it stops what the window waits for,
    // as it does in the dialog.
    void escapePressed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *const m_window;
    QPointer<QWidget> m_dialog;
};
