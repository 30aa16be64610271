/*
 * Plans a batch in the background and shows the outcome in a table. follow() numbers each request
 * and hands it, with the cached folder facts if they still fit, to a work function that reads
 * missing facts and calls planBatch(). The result comes back as a Planned to showPlan(), which
 * caches the facts and shows the plan if its number is still the newest. The work function uses
 * only what it captured; the cache and the model are left to the window's own methods.
 */
#include "previewwindow.h"

#include "fileoperations.h"
#include "japanesefont.h"
#include "pathtext.h"
#include "previewmodel.h"
#include "replacedpartsdelegate.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QLabel>
#include <QTableView>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

// What one run brings back: besides the plan, the request and the listing it was made for, so that
// showPlan() can label the cached facts from it alone.
struct PreviewWindow::Planned
{
    quint64 serial = 0;
    BatchRequest request;
    BatchPlan plan;
    Facts facts;
    const void *listingRead = nullptr;
};

PreviewWindow::PreviewWindow(std::shared_ptr<FileOperations> operations, QWidget *parent)
    : QWidget(parent, Qt::Window), m_operations(std::move(operations)), m_work(this),
      m_model(new PreviewModel(this)), m_summary(new QLabel(this)), m_table(new QTableView(this))
{
    setWindowTitle(u"プレビュー"_s);
    setObjectName(u"preview"_s);
    m_summary->setObjectName(u"previewSummary"_s);
    m_summary->setFont(japaneseTextFont(m_summary->font()));
    m_table->setObjectName(u"previewTable"_s);
    m_table->setAccessibleName(u"変更後の名前"_s);
    m_table->setModel(m_model);
    m_table->setItemDelegateForColumn(PreviewModel::NewNameColumn,
                                      new ReplacedPartsDelegate(m_table));
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setWordWrap(false);
    m_table->verticalHeader()->hide();
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    m_table->setColumnWidth(PreviewModel::NameColumn, 220);
    m_table->setColumnWidth(PreviewModel::NewNameColumn, 220);

    auto *copy = new QAction(u"コピー"_s, m_table);
    copy->setShortcut(QKeySequence::Copy);
    // The shortcut works only while the table itself has the focus.
    copy->setShortcutContext(Qt::WidgetShortcut);
    connect(copy, &QAction::triggered, this, &PreviewWindow::copyRows);
    m_table->addAction(copy);
    m_table->setContextMenuPolicy(Qt::ActionsContextMenu);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_summary);
    layout->addWidget(m_table);
    // Room for a reason beside two names.
    resize(860, 420);
}

void PreviewWindow::follow(BatchRequest request, const void *listingRead)
{
    const quint64 serial = ++m_serial;
    m_planning = true;
    // Null means that the facts must be read, because the folder or the read of the listing is
    // another one. The listing pointer is only compared, never followed.
    const Facts known
            = request.folder == m_factsFolder && listingRead == m_factsRead ? m_facts : nullptr;
    m_work.run<Planned>(
            [serial, request = std::move(request), known, listingRead,
             operations = m_operations]() mutable {
                Facts facts = known;
                if (!facts) {
                    std::optional<FolderFacts> read;
                    const int folder = operations->openFolder(pathBytes(request.folder));
                    if (folder >= 0) {
                        read = readFolderFacts(*operations, folder);
                        operations->closeFolder(folder);
                    }
                    // A folder that did not open gives a non-null pointer to an empty optional.
                    // The failure is thus cached too, and further typing does not try the folder
                    // again until the listing is read anew.
                    facts = std::make_shared<const std::optional<FolderFacts>>(std::move(read));
                }
                // Planning needs the request whole, so it comes before the request is moved into
                // the result.
                BatchPlan plan = planBatch(request, *facts);
                return Planned { serial, std::move(request), std::move(plan), facts, listingRead };
            },
            [this](Planned planned) { showPlan(std::move(planned)); });
}

void PreviewWindow::showPlan(Planned planned)
{
    // The facts are kept even if the plan is outdated: with requests 4 and 5 under way, those read
    // for 4 can spare request 6 a read of the folder.
    m_facts = planned.facts;
    m_factsFolder = planned.request.folder;
    m_factsRead = planned.listingRead;
    if (planned.serial != m_serial)
        return; // newer input is on its way
    m_planning = false;
    const QString verb
            = planned.request.action == BatchAction::Rename ? u"リネーム"_s : u"コピー"_s;
    // The model gets the plan first, since the counts in the summary are taken from it.
    m_model->setPlan(planned.request, std::move(planned.plan),
                     *planned.facts ? (*planned.facts)->limits : NameLimits {});
    m_summary->setText(
            u"%1 個のファイルを%2します。%3 個はそのままです。"_s.arg(m_model->changing())
                    .arg(verb)
                    .arg(m_model->left()));
    m_summary->setAccessibleName(m_summary->text());
}

// Selected rows as lines of tab-separated columns, as a spreadsheet takes them.
void PreviewWindow::copyRows()
{
    QModelIndexList rows = m_table->selectionModel()->selectedRows();
    // The selection need not come in row order; sorted, rows 5 and 2 are copied as 2, then 5.
    std::sort(rows.begin(), rows.end());
    QStringList lines;
    for (const QModelIndex &row : std::as_const(rows)) {
        QStringList cells;
        for (int column = 0; column < m_model->columnCount(); ++column)
            cells.append(m_model->index(row.row(), column).data().toString());
        lines.append(cells.join(u'\t'));
    }
    QApplication::clipboard()->setText(lines.join(u'\n'));
}
