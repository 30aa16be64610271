#pragma once

#include "batchplan.h"

#include <QDialog>

#include <optional>

class QAction;
class QDialogButtonBox;
class QLabel;
class QPlainTextEdit;

// The account of a batch that left some of the files it was meant for:
// how many were done, and which were left and why, in a list that can be
// read through and copied.
class BatchAccountDialog : public QDialog
{
    Q_OBJECT

public:
    // Nothing when every listed file that holds the search text was done.
    static BatchAccountDialog *forBatch(const BatchRequest &request, const BatchPlan &plan,
                                        const BatchResult &result, QWidget *parent);

    // A button that takes the whole batch back, usable while the action is.
    void offerUndo(QAction *undo);

    QString summary() const;
    QString leftFiles() const;

private:
    BatchAccountDialog(BatchAction action, const QString &summary, const QStringList &leftFiles,
                       QWidget *parent);

    QLabel *m_summary;
    QPlainTextEdit *m_leftFiles;
    QDialogButtonBox *m_buttons;
};
