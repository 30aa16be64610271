#include "batchprogressdialog.h"

#include "japanesefont.h"
#include "progressbaraccessible.h"

#include <QCloseEvent>
#include <QProgressBar>
#include <QPushButton>

#include <algorithm>
#include <climits>
#include <limits>

using namespace Qt::StringLiterals;

namespace {

std::vector<qsizetype> changingBefore(const BatchPlan &plan)
{
    std::vector<qsizetype> counts;
    counts.reserve(size_t(plan.size()) + 1);
    qsizetype changing = 0;
    counts.push_back(0);
    for (const FileResult &planned : plan) {
        if (planned.fate == FileFate::NotReached)
            ++changing; // to be renamed or copied
        counts.push_back(changing);
    }
    return counts;
}

} // namespace

BatchProgressDialog::BatchProgressDialog(const BatchRequest &request, const BatchPlan &plan,
                                         QWidget *parent)
    : QProgressDialog(parent),
      m_doing(request.action == BatchAction::Rename         ? u"リネーム中…"_s
                      : request.action == BatchAction::Copy ? u"コピー中…"_s
                                                            : u"ゴミ箱に移動中…"_s),
      m_changingBefore(changingBefore(plan)), m_fileCount(m_changingBefore.back()),
      // Steps within a file only where the bar's int range allows them.
      m_stepsPerFile(
              int(std::clamp<qsizetype>(INT_MAX / std::max<qsizetype>(m_fileCount, 1), 1, 1000)))
{
    ProgressBarAccessible::install();
    setFont(japaneseTextFont(font()));
    auto *bar = new QProgressBar(this);
    bar->setObjectName(ProgressBarAccessible::objectName);
    bar->setAccessibleName(u"進み具合"_s);
    setBar(bar);
    // Its own title: a screen reader tells it apart from the window.
    setWindowTitle(m_doing.chopped(1) + (parent ? u" - "_s + parent->windowTitle() : QString()));
    // Wide enough for the title and for counts of six figures.
    setMinimumWidth(fontMetrics().horizontalAdvance(windowTitle()) * 3 / 2);
    // Not modal: a modal dialog would keep the desktop's close button of
    // the window from reaching it. The window takes no input of its own
    // while a batch runs.
    setAutoClose(false);
    setAutoReset(false);
    // Shown by its owner, once the batch has run for a while.
    setMinimumDuration(std::numeric_limits<int>::max());
    setCancelButtonText(u"キャンセル"_s);
    setRange(0, int(m_fileCount * m_stepsPerFile));
    showProgress({});
    // Cancel asks once; the dialog closes when the batch has stopped, not
    // at once as QProgressDialog would (it connects this by name).
    disconnect(this, SIGNAL(canceled()), this, SLOT(cancel()));
    connect(this, &QProgressDialog::canceled, this, &BatchProgressDialog::stop);
}

void BatchProgressDialog::showProgress(const BackgroundBatch::Progress &progress)
{
    const size_t position = std::min(size_t(progress.filesDone), m_changingBefore.size() - 1);
    const qsizetype changed = m_changingBefore[position];
    int step = 0;
    if (progress.bytesTotal > 0)
        step = int(progress.bytesDone * m_stepsPerFile / progress.bytesTotal);
    setValue(int(std::min(changed * m_stepsPerFile + step, m_fileCount * m_stepsPerFile)));
    if (!m_stopping)
        setLabelText(u"%1 %2 / %3"_s.arg(m_doing).arg(changed).arg(m_fileCount));
}

void BatchProgressDialog::reject()
{
    stop();
}

void BatchProgressDialog::closeEvent(QCloseEvent *event)
{
    event->ignore();
    stop();
}

void BatchProgressDialog::stop()
{
    if (m_stopping)
        return;
    m_stopping = true;
    setLabelText(u"キャンセルしています…"_s);
    if (auto *button = findChild<QPushButton *>())
        button->setEnabled(false);
    Q_EMIT stopRequested();
}
