#include "windowbatch.h"

#include "batchaccountdialog.h"
#include "batchprogressdialog.h"
#include "folderlistbox.h"
#include "inputblock.h"

#include "filenametable.h"

#include <future>
#include <utility>

namespace {

// A batch that ends sooner shows nothing but the wait cursor.
constexpr int progressDelayMs = 500;
constexpr int progressIntervalMs = 100;

// The listing as a rename would leave it if every file took its new name.
// Made and sorted on a thread of its own while the batch runs, so that the
// read after the batch need not sort 100,000 names again when it finds
// just these names; where it finds others, it sorts what it found.
FolderListing::SortedNames expectedAfterRename(const FolderListing::SortedNames &listed,
                                               const BatchRequest &request, const BatchPlan &plan)
{
    if (!listed || request.action != BatchAction::Rename)
        return nullptr;
    QHash<QByteArrayView, QByteArray> newNames;
    newNames.reserve(request.names.size());
    for (qsizetype i = 0; i < request.names.size(); ++i) {
        if (plan[i].fate == FileFate::NotReached)
            newNames.insert(request.names[i], plan[i].newName);
    }
    return std::make_shared<const FileNameTable>(listed->withNamesChanged(newNames));
}

} // namespace

WindowBatch::WindowBatch(BatchRequest request, std::shared_ptr<FileOperations> operations,
                         std::shared_ptr<BatchRecord> record, FolderListing *files,
                         FolderListBox *folders, QWidget *window)
    : m_files(files), m_folders(folders), m_window(window),
      m_readAfterBatch(std::make_shared<ReadAfterBatch>()),
      m_batch(std::make_unique<BackgroundBatch>(std::move(request), std::move(operations),
                                                std::move(record)))
{
    connect(m_batch.get(), &BackgroundBatch::finished, this, &WindowBatch::batchOver);
    m_progressDelay.setSingleShot(true);
    m_progressDelay.setInterval(progressDelayMs);
    connect(&m_progressDelay, &QTimer::timeout, this, &WindowBatch::showProgressDialog);
    m_progressTimer.setInterval(progressIntervalMs);
    connect(&m_progressTimer, &QTimer::timeout, this, &WindowBatch::showProgress);
}

WindowBatch::~WindowBatch() = default;

void WindowBatch::start()
{
    m_inputBlock = std::make_unique<InputBlock>(m_window);
    connect(m_inputBlock.get(), &InputBlock::escapePressed, this, &WindowBatch::stopByUser);
    // The list may still show a folder that went a moment ago. Asked on a
    // thread: a share that does not answer leaves the window responsive,
    // and closing it does not wait for the answer.
    m_folders->confirmOpenFolder([self = QPointer<WindowBatch>(this)](bool stillOpen) {
        if (!self || !self->m_inputBlock || self->m_closing)
            return; // over already
        if (stillOpen) {
            self->startBatch();
            return;
        }
        self->endForWindow();
        Q_EMIT self->finished();
    });
}

void WindowBatch::startBatch()
{
    m_files->holdRereads(true);
    m_folders->pauseWatchingOpenFolder(true);
    // The folder is watched again before the read that follows every batch,
    // so that nothing done to it after that read goes unseen. The read and
    // its sorting run on a thread too; only showing it is left to this one.
    std::shared_future<FolderListing::SortedNames> expected
            = std::async(std::launch::async | std::launch::deferred,
                         [listed = m_files->table(), request = m_batch->request(),
                          plan = m_batch->planned()] {
                             return expectedAfterRename(listed, request, plan.get());
                         })
                      .share();
    m_batch->start(
            [this] { m_folders->pauseWatchingOpenFolder(false); },
            [readAfterBatch = m_readAfterBatch, addWatch = m_files->watchAdder(),
             path = m_files->path(), previous = m_files->table(), expected = std::move(expected)] {
                readAfterBatch->watch = addWatch();
                readAfterBatch->table = FolderListing::readSorted(path, previous, expected.get());
            });
    m_progressDelay.start();
}

void WindowBatch::showProgressDialog()
{
    if (!m_batch->isRunning())
        return; // over, and its end is on its way
    m_progressDialog = new BatchProgressDialog(m_batch->request(), m_batch->plan(), m_window);
    connect(m_progressDialog, &BatchProgressDialog::stopRequested, m_batch.get(),
            &BackgroundBatch::requestStop);
    if (m_batch->stopRequested()) // the window was closed meanwhile
        m_progressDialog->stop();
    m_inputBlock->letThrough(m_progressDialog); // its Cancel button can be used
    m_progressDialog->show();
    m_progressTimer.start();
    showProgress();
}

void WindowBatch::stopByUser()
{
    if (m_progressDialog)
        m_progressDialog->stop(); // says so, and stops the batch
    else
        m_batch->requestStop();
}

void WindowBatch::showProgress()
{
    if (m_progressDialog)
        m_progressDialog->showProgress(m_batch->progress());
}

void WindowBatch::stopForClose()
{
    if (std::exchange(m_closing, true))
        return;
    if (!m_batch->hasStarted()) {
        // Still asking whether its folder is there: nothing was begun. Told
        // after the close that asked has returned, so that the window's
        // own close that follows is not one inside it.
        endForWindow();
        QMetaObject::invokeMethod(this, &WindowBatch::finished, Qt::QueuedConnection);
        return;
    }
    if (m_progressDialog)
        m_progressDialog->stop();
    m_batch->requestStop();
    QTimer::singleShot(BackgroundBatch::stopPatience, this, &WindowBatch::leaveBehind);
}

void WindowBatch::batchOver()
{
    if (!m_inputBlock)
        return; // left behind already
    // Files the batch was meant for and left are accounted for; a window
    // closed during the batch closes without a word.
    BatchAccountDialog *account = m_closing
            ? nullptr
            : BatchAccountDialog::forBatch(m_batch->request(), m_batch->plan(), m_batch->result(),
                                           m_window);
    endForWindow();
    m_files->resumeWatching(m_readAfterBatch->watch);
    m_files->show(std::move(m_readAfterBatch->table));
    m_files->holdRereads(false);
    if (account && m_undo)
        account->offerUndo(m_undo);
    if (account)
        account->show();
    Q_EMIT finished();
}

// Closing, and the batch has not stopped within its patience: its medium
// does not answer. The window goes without it.
void WindowBatch::leaveBehind()
{
    if (!m_inputBlock)
        return; // it ended meanwhile
    endForWindow();
    m_batch.reset(); // its threads are left to end by themselves
    Q_EMIT finished();
}

void WindowBatch::endForWindow()
{
    m_progressDelay.stop();
    m_progressTimer.stop();
    if (m_progressDialog) {
        // Later: this may run inside the dialog's own event processing.
        m_progressDialog->hide();
        m_progressDialog->deleteLater();
    }
    m_inputBlock.reset();
}
