#pragma once

#include <QAccessibleWidget>

// What a screen reader is told of the program's own windows that are plain
// widgets (the main window, the preview, the history): a frame with its
// title, which is read when the window gets focus. Qt tells such a window
// as an unnamed filler.
class FrameAccessible : public QAccessibleWidget
{
public:
    explicit FrameAccessible(QWidget *window);

    // Makes Qt use this interface for every top-level window of these
    // classes.
    static void install();

    QString text(QAccessible::Text t) const override;
};
