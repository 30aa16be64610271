/*
 * Shows the stored batch history in a read-only table below a summary line. Each show event calls
 * reload(), which reads the entries as detached work; its callback then fills the summary and the
 * model and emits read(). In between isReading() is true, so code that needs the rows waits for
 * the signal.
 */
#include "historywindow.h"

#include "batchhistory.h"
#include "historymodel.h"

#include <QDateTime>
#include <QHeaderView>
#include <QLabel>
#include <QTableView>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

HistoryWindow::HistoryWindow(std::shared_ptr<FileOperations> operations, QWidget *parent)
    : QWidget(parent, Qt::Window), m_operations(std::move(operations)),
      m_model(new HistoryModel(this)), m_summary(new QLabel(this)), m_table(new QTableView(this))
{
    setWindowTitle(u"一括処理の履歴"_s);
    setObjectName(u"history"_s);
    m_summary->setObjectName(u"historySummary"_s);
    m_summary->setWordWrap(true);
    m_table->setObjectName(u"historyTable"_s);
    m_table->setAccessibleName(u"一括処理の履歴"_s);
    m_table->setModel(m_model);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setWordWrap(false);
    m_table->verticalHeader()->hide();
    m_table->horizontalHeader()->setStretchLastSection(true);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_summary);
    layout->addWidget(m_table);
    resize(760, 360);
}

void HistoryWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    reload();
}

void HistoryWindow::reload()
{
    m_reading = true;
    // The work holds its own reference to the file operations and does not touch the window's
    // members.
    m_reads.run<QList<HistoryEntry>>(
            [operations = m_operations] {
                return BatchHistory::read(*operations, QDateTime::currentMSecsSinceEpoch());
            },
            [this](QList<HistoryEntry> entries) {
                m_summary->setText(
                        u"最近の %1 件 (%2 日以内、%3 件まで)。元に戻すには、そのフォルダを開いて Ctrl+Z を押します。"_s
                                .arg(entries.size())
                                .arg(BatchHistory::maxAgeDays)
                                .arg(BatchHistory::maxEntries));
                // The entries are moved away here, so the summary has to take their count first.
                // The column widths depend on the new rows and are fitted last.
                m_model->setEntries(std::move(entries));
                m_table->resizeColumnsToContents();
                m_reading = false;
                Q_EMIT read();
            });
}
