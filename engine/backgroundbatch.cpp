#include "backgroundbatch.h"

#include "batch.h"
#include "batchprogress.h"
#include "fileoperations.h"

#include <QThread>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <mutex>
#include <unistd.h>
#include <vector>

namespace {

class Reporter : public BatchProgress
{
public:
    void fileStarted(qsizetype position) override
    {
        bytesDone = 0;
        bytesTotal = 0;
        filesDone = position;
    }
    void bytesCopied(qint64 done, qint64 size) override
    {
        bytesTotal = size;
        bytesDone = done;
    }
    bool stopRequested() const override { return stop; }

    std::atomic<qsizetype> filesDone = 0;
    std::atomic<qint64> bytesDone = 0;
    std::atomic<qint64> bytesTotal = 0;
    std::atomic<bool> stop = false;
};

} // namespace

struct BackgroundBatch::Run
{
    const BatchRequest request;
    // Made on a thread of its own as the batch starts; it asks nothing of
    // the medium.
    const std::shared_future<BatchPlan> plan;
    const std::shared_ptr<FileOperations> operations;
    const std::shared_ptr<BatchRecord> record;
    Reporter reporter;
    BatchResult result;
};

namespace {

// Every batch thread that has not ended and been deleted, so that the
// program's exit can stop the batches and wait for their files in hand.
// exit() is also called by code that is not the program's own, from inside
// the event loop with the window and its batch still in place: Qt's X11
// plugin does when the display goes away. A hook registered with atexit()
// is the one thing of the program that runs then; it reaches the batches
// only through here.
class BatchThreads
{
public:
    static BatchThreads &instance()
    {
        // Never destroyed: static destructors run in among the exit hooks.
        static BatchThreads *const threads = [] {
            auto *made = new BatchThreads;
            if (std::atexit(stopAtExit) != 0)
                qWarning("Batches will not be stopped cleanly if the program is made to exit");
            return made;
        }();
        return *threads;
    }

    void add(QThread *thread, std::shared_ptr<BackgroundBatch::Run> run)
    {
        const std::lock_guard lock(m_mutex);
        m_threads.push_back({ thread, std::move(run), false });
    }
    bool isEmpty()
    {
        const std::lock_guard lock(m_mutex);
        return m_threads.empty();
    }
    void remove(QThread *thread)
    {
        const std::lock_guard lock(m_mutex);
        std::erase_if(m_threads, [thread](const Entry &entry) { return entry.thread == thread; });
    }
    // Its batch waited long enough: the thread ends and deletes itself,
    // whenever the medium answers.
    void abandon(QThread *thread)
    {
        {
            const std::lock_guard lock(m_mutex);
            for (Entry &entry : m_threads) {
                if (entry.thread == thread)
                    entry.abandoned = true;
            }
        }
        QObject::connect(
                thread, &QThread::finished, thread,
                [thread] {
                    instance().remove(thread);
                    thread->deleteLater();
                },
                Qt::DirectConnection);
        if (thread->isFinished()) { // it ended in the meantime
            instance().remove(thread);
            thread->deleteLater();
        }
    }

private:
    struct Entry
    {
        QThread *thread;
        std::shared_ptr<BackgroundBatch::Run> run;
        bool abandoned;
    };

    static void stopAtExit()
    {
        std::vector<Entry> threads;
        {
            const std::lock_guard lock(instance().m_mutex);
            threads = instance().m_threads;
        }
        for (const Entry &entry : threads)
            entry.run->reporter.stop = true;
        const QDeadlineTimer deadline(BackgroundBatch::stopPatience);
        bool allEnded = true;
        for (const Entry &entry : threads) {
            // An abandoned thread had its patience already.
            if (!entry.thread->wait(entry.abandoned ? QDeadlineTimer(0) : deadline))
                allEnded = false;
        }
        if (allEnded)
            return;
        // A thread stuck on a medium that does not answer may wake at any
        // moment; the static destructors that follow would pull Qt's
        // globals from under it. The process ends here instead, saying it
        // did not finish what it was doing.
        std::fflush(nullptr);
        ::_exit(EXIT_FAILURE);
    }

    std::mutex m_mutex;
    std::vector<Entry> m_threads;
};

} // namespace

BackgroundBatch::BackgroundBatch(BatchRequest request, std::shared_ptr<FileOperations> operations,
                                 std::shared_ptr<BatchRecord> record, QObject *parent)
    : QObject(parent),
      m_run(std::make_shared<Run>(
              request,
              // The plan's own copy of the names shares them with the request.
              std::async(std::launch::async, [request] { return planBatch(request); }).share(),
              std::move(operations), std::move(record)))
{
}

BackgroundBatch::~BackgroundBatch()
{
    requestStop();
    for (QThread *thread : { m_thread, m_afterwardsThread }) {
        if (!thread)
            continue;
        if (thread->wait(m_stopDeadline)) {
            BatchThreads::instance().remove(thread);
            delete thread;
        } else {
            BatchThreads::instance().abandon(thread);
        }
    }
}

void BackgroundBatch::start(std::function<void()> then, std::function<void()> afterwards)
{
    Q_ASSERT(!m_thread);
    // The threads hold the run themselves: one left to end by itself never
    // reaches into this object.
    m_thread = QThread::create([run = m_run] {
        run->result = runBatch(run->request, run->plan.get(), *run->operations, &run->reporter,
                               run->record.get());
    });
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
                startThread(m_afterwardsThread);
            });
    startThread(m_thread);
}

void BackgroundBatch::startThread(QThread *thread)
{
    BatchThreads::instance().add(thread, m_run);
    thread->start();
}

bool BackgroundBatch::anyLeftRunning()
{
    return !BatchThreads::instance().isEmpty();
}

void BackgroundBatch::requestStop()
{
    m_run->reporter.stop = true;
    if (m_stopDeadline.isForever())
        m_stopDeadline.setRemainingTime(stopPatience);
}

bool BackgroundBatch::stopRequested() const
{
    return m_run->reporter.stop;
}

bool BackgroundBatch::isRunning() const
{
    return m_thread && !m_thread->isFinished();
}

const BatchRequest &BackgroundBatch::request() const
{
    return m_run->request;
}

BackgroundBatch::Progress BackgroundBatch::progress() const
{
    const Reporter &reporter = m_run->reporter;
    return { reporter.filesDone, reporter.bytesDone, reporter.bytesTotal };
}

const BatchPlan &BackgroundBatch::plan() const
{
    return m_run->plan.get();
}

std::shared_future<BatchPlan> BackgroundBatch::planned() const
{
    return m_run->plan;
}

const BatchResult &BackgroundBatch::result() const
{
    return m_run->result;
}
