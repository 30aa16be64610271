#pragma once

#include "batchprogress.h"
#include "batchrequest.h"

#include <QObject>

#include <atomic>
#include <functional>
#include <memory>

class FileOperations;
class QThread;

// A batch run on a thread of its own, so that the window that started it
// stays alive. It works through its own copy of the request; how far it
// got can be read at any time, and it can be asked to stop.
class BackgroundBatch : public QObject
{
    Q_OBJECT

public:
    struct Progress
    {
        qsizetype filesDone = 0; // before the file in hand
        qint64 bytesDone = 0; // of the file in hand, while it is copied
        qint64 bytesTotal = 0;
    };

    BackgroundBatch(BatchRequest request, std::shared_ptr<FileOperations> operations,
                    QObject *parent = nullptr);
    // Stops the batch after the file in hand and waits for it.
    ~BackgroundBatch() override;

    // Runs the batch. Once it is over, `then` runs on this object's thread
    // and `afterwards` on a thread of its own; finished() follows them.
    void start(std::function<void()> then = {}, std::function<void()> afterwards = {});
    void requestStop();
    bool stopRequested() const;
    bool isRunning() const;

    const BatchRequest &request() const { return m_request; }
    Progress progress() const;
    // Valid once finished() was emitted.
    const BatchResult &result() const { return m_result; }

Q_SIGNALS:
    // Delivered on the thread that owns this object.
    void finished();

private:
    class Reporter : public BatchProgress
    {
    public:
        void fileStarted(qsizetype position) override;
        void bytesCopied(qint64 done, qint64 size) override;
        bool stopRequested() const override;

        std::atomic<qsizetype> filesDone = 0;
        std::atomic<qint64> bytesDone = 0;
        std::atomic<qint64> bytesTotal = 0;
        std::atomic<bool> stop = false;
    };

    const BatchRequest m_request;
    const std::shared_ptr<FileOperations> m_operations;
    Reporter m_reporter;
    BatchResult m_result;
    QThread *m_thread = nullptr;
    QThread *m_afterwardsThread = nullptr;
};
