#pragma once

#include <QAccessibleWidget>

// What a screen reader is told of a batch's progress bar: a progress bar
// with its name, whose text is how far the batch got. Qt's own interface
// lets the bar be moved up and down (Increase and Decrease), which means
// nothing for a bar that shows work being done.
class ProgressBarAccessible : public QAccessibleWidget
{
public:
    explicit ProgressBarAccessible(QWidget *bar);

    // Makes Qt use this interface for every progress bar of this name.
    static void install();
    static constexpr QLatin1StringView objectName { "batchProgressBar" };

    QString text(QAccessible::Text t) const override;
};
