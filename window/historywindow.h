#pragma once

#include "detachedwork.h"

#include <QWidget>

#include <memory>

class FileOperations;
class HistoryModel;
class QLabel;
class QTableView;

// The past batches, newest first, in a window of its own beside the main
// one: where, what was replaced by what, when, and how many files each
// changed. Read anew on a thread each time it is shown and after each batch.
class HistoryWindow : public QWidget
{
    Q_OBJECT

public:
    HistoryWindow(std::shared_ptr<FileOperations> operations, QWidget *parent);

    void reload();
    bool isReading() const { return m_reading; }
    HistoryModel *model() const { return m_model; }

Q_SIGNALS:
    void read();

protected:
    void showEvent(QShowEvent *event) override;

private:
    const std::shared_ptr<FileOperations> m_operations;
    HistoryModel *m_model;
    QLabel *m_summary;
    QTableView *m_table;
    bool m_reading = false;
    DetachedWork m_reads { this };
};
