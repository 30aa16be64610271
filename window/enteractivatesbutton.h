#pragma once

#include <QObject>

class QAbstractButton;

// Makes Enter on a focused push button do what Space does, as people expect
// of buttons that are not the window's default.
class EnterActivatesButton : public QObject
{
    Q_OBJECT

public:
    // The filter lives as long as the button.
    static void installOn(QAbstractButton *button);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    using QObject::QObject;
};
