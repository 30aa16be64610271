#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QPushButton>
#include <QStyleHints>
#include <QTest>

// Waits until the window's batch, if one runs, is over: the wait cursor is
// shown for exactly that long.
inline void waitForBatch()
{
    QDeadlineTimer deadline(60000);
    while (QApplication::overrideCursor() && !deadline.hasExpired())
        QTest::qWait(5);
    EXPECT_FALSE(QApplication::overrideCursor()) << "the batch did not end";
}

// Presses command buttons as a user does, one batch after another. A second
// press of the same button within the double-click interval would be a
// double click, which the window ignores; so it waits that long first.
class ButtonPresser
{
public:
    void press(QPushButton *button)
    {
        const int interval = QGuiApplication::styleHints()->mouseDoubleClickInterval();
        if (button == m_last && !m_sinceLast.hasExpired(interval))
            QTest::qWait(int(interval - m_sinceLast.elapsed()) + 1);
        QTest::mouseClick(button, Qt::LeftButton);
        // After the click, which started the batch: never sooner than the
        // window's own clock.
        m_last = button;
        m_sinceLast.start();
        waitForBatch();
    }

private:
    QPushButton *m_last = nullptr;
    QElapsedTimer m_sinceLast;
};
