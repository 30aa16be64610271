#pragma once

#include "batchplan.h"

#include <QDeadlineTimer>
#include <QObject>

#include <chrono>
#include <functional>
#include <future>
#include <memory>

class BatchRecord;
class FileOperations;
class QThread;

// A batch run on a thread of its own, so that the window that started it
// stays alive. It works through its own copy of the request; how far it
// got can be read at any time, and it can be asked to stop.
//
// A batch asked to stop has stopPatience to finish the file in hand. One
// that takes longer is stuck on a medium that does not answer (a frozen
// FUSE or SFTP mount): nobody waits for it any longer, and its threads are
// left to end by themselves, holding all that they use. The program's exit
// stops running batches the same way, also when exit() comes from a
// library (Qt's X11 plugin calls it when the display goes away).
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

    static constexpr std::chrono::milliseconds stopPatience { 3000 };

    // record, where given, is told what the batch does as it goes.
    BackgroundBatch(BatchRequest request, std::shared_ptr<FileOperations> operations,
                    std::shared_ptr<BatchRecord> record = {}, QObject *parent = nullptr);
    // Stops the batch after the file in hand and waits for that until
    // stopPatience after the first stop request.
    ~BackgroundBatch() override;

    // Runs the batch. Once it is over, `then` runs on this object's thread
    // and `afterwards` on a thread of its own; finished() follows them.
    // `afterwards` may outlive this object, on a medium that does not answer.
    void start(std::function<void()> then = {}, std::function<void()> afterwards = {});
    void requestStop();
    // Whether a batch's thread is still at work, left to its medium.
    static bool anyLeftRunning();
    bool stopRequested() const;
    bool isRunning() const;
    bool hasStarted() const { return m_thread != nullptr; }

    const BatchRequest &request() const;
    // The batch's plan, made on a thread as the batch is made: plan() waits
    // for it (it asks nothing of the medium), planned() does not.
    const BatchPlan &plan() const;
    std::shared_future<BatchPlan> planned() const;
    Progress progress() const;
    // Valid once finished() was emitted.
    const BatchResult &result() const;

    // What the batch's threads work on, shared with them.
    struct Run;

Q_SIGNALS:
    // Delivered on the thread that owns this object.
    void finished();

private:
    void startThread(QThread *thread);

    const std::shared_ptr<Run> m_run;
    QThread *m_thread = nullptr;
    QThread *m_afterwardsThread = nullptr;
    QDeadlineTimer m_stopDeadline { QDeadlineTimer::Forever };
};
