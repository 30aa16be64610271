#pragma once

#include "backgroundbatch.h"

#include <QProgressDialog>

#include <vector>

// Shows how far a long batch got, with a button (and Escape) to stop it.
// It counts the files whose names change, not those the batch passes by.
// For copies the bar also moves within a file, so that one large file does
// not sit still.
class BatchProgressDialog : public QProgressDialog
{
    Q_OBJECT

public:
    BatchProgressDialog(const BatchRequest &request, const BatchPlan &plan, QWidget *parent);

    void showProgress(const BackgroundBatch::Progress &progress);
    // Asks once for the batch to stop and says that it is stopping.
    void stop();

Q_SIGNALS:
    void stopRequested();

protected:
    // Escape and the window's close button stop the batch as Cancel does;
    // the dialog stays until the file in hand is finished.
    void reject() override;
    void closeEvent(QCloseEvent *event) override;

private:
    const QString m_doing;
    // How many of the listed files before each position are to change.
    const std::vector<qsizetype> m_changingBefore;
    const qsizetype m_fileCount;
    const int m_stepsPerFile;
    bool m_stopping = false;
};
