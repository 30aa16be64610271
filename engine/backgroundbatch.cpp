#include "backgroundbatch.h"

#include "batch.h"
#include "fileoperations.h"

#include <QThread>

BackgroundBatch::BackgroundBatch(BatchRequest request, std::shared_ptr<FileOperations> operations,
                                 QObject *parent)
    : QObject(parent), m_request(std::move(request)), m_operations(std::move(operations))
{
}

BackgroundBatch::~BackgroundBatch()
{
    requestStop();
    for (QThread *thread : { m_thread, m_afterwardsThread }) {
        if (thread) {
            thread->wait();
            delete thread;
        }
    }
}

void BackgroundBatch::start(std::function<void()> then, std::function<void()> afterwards)
{
    Q_ASSERT(!m_thread);
    m_thread = QThread::create(
            [this] { m_result = runBatch(m_request, *m_operations, &m_reporter); });
    // The thread's finished() reaches this object's thread queued, after the
    // result is written.
    connect(m_thread, &QThread::finished, this,
            [this, then = std::move(then), afterwards = std::move(afterwards)] {
                if (then)
                    then();
                if (!afterwards) {
                    Q_EMIT finished();
                    return;
                }
                m_afterwardsThread = QThread::create(afterwards);
                connect(m_afterwardsThread, &QThread::finished, this, &BackgroundBatch::finished);
                m_afterwardsThread->start();
            });
    m_thread->start();
}

void BackgroundBatch::requestStop()
{
    m_reporter.stop = true;
}

bool BackgroundBatch::stopRequested() const
{
    return m_reporter.stop;
}

bool BackgroundBatch::isRunning() const
{
    return m_thread && !m_thread->isFinished();
}

BackgroundBatch::Progress BackgroundBatch::progress() const
{
    return { m_reporter.filesDone, m_reporter.bytesDone, m_reporter.bytesTotal };
}

void BackgroundBatch::Reporter::fileStarted(qsizetype position)
{
    bytesDone = 0;
    bytesTotal = 0;
    filesDone = position;
}

void BackgroundBatch::Reporter::bytesCopied(qint64 done, qint64 size)
{
    bytesTotal = size;
    bytesDone = done;
}

bool BackgroundBatch::Reporter::stopRequested() const
{
    return stop;
}
