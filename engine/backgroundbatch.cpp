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
    if (!m_thread)
        return;
    requestStop();
    m_thread->wait();
    delete m_thread;
}

void BackgroundBatch::start(std::function<void()> afterwards)
{
    Q_ASSERT(!m_thread);
    m_thread = QThread::create([this, afterwards = std::move(afterwards)] {
        m_result = runBatch(m_request, *m_operations, &m_reporter);
        if (afterwards)
            afterwards();
    });
    // The thread emits from its own side; the signal reaches this object's
    // thread queued, after the result is written.
    connect(m_thread, &QThread::finished, this, &BackgroundBatch::finished);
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
