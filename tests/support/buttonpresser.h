#pragma once

#include "form1.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyleHints>
#include <QTest>

// Waits until the window's batch, if one runs, is over, as the window tells.
inline void waitForBatch(Form1 *form)
{
    if (!form->isBatchRunning())
        return;
    QSignalSpy finished(form, &Form1::batchFinished);
    EXPECT_TRUE(finished.wait(60000)) << "the batch did not end";
    QTest::qWait(0); // and what its end left to delete is gone
}

// Presses command buttons as a user does, one batch after another. A second
// press of the same button within the double-click interval would be a
// double click, which the window ignores; so it waits that long first.
class ButtonPresser
{
public:
    void press(Form1 *form, QPushButton *button)
    {
        const int interval = QGuiApplication::styleHints()->mouseDoubleClickInterval();
        if (button == m_last && !m_sinceLast.hasExpired(interval))
            QTest::qWait(int(interval - m_sinceLast.elapsed()) + 1);
        QTest::mouseClick(button, Qt::LeftButton);
        // After the click, which started the batch: never sooner than the
        // window's own clock.
        m_last = button;
        m_sinceLast.start();
        waitForBatch(form);
    }

private:
    QPushButton *m_last = nullptr;
    QElapsedTimer m_sinceLast;
};
