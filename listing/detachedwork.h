#pragma once

#include <QMetaObject>
#include <QMutex>
#include <QObject>

#include <functional>
#include <memory>
#include <system_error>
#include <thread>

// Work on a thread that nobody waits for, whose result is handed to a
// receiver on the receiver's thread. A read of a frozen share or of a FUSE
// driver that stopped answering may never end: the window must stay
// responsive meanwhile and close at once, leaving such a thread to end, if
// ever, by itself.
class DetachedWork
{
public:
    // Results arrive while the receiver exists; forget() before it goes.
    explicit DetachedWork(QObject *receiver) : m_mailbox(std::make_shared<Mailbox>(receiver)) { }
    ~DetachedWork() { forget(); }
    DetachedWork(const DetachedWork &) = delete;
    DetachedWork &operator=(const DetachedWork &) = delete;

    void forget()
    {
        const QMutexLocker locker(&m_mailbox->mutex);
        m_mailbox->receiver = nullptr;
    }

    template<typename Result>
    void run(std::function<Result()> work, std::function<void(Result)> then)
    {
        started();
        try {
            std::thread([mailbox = m_mailbox, work = std::move(work),
                         then = std::move(then)]() mutable {
                auto result = std::make_shared<Result>(work());
                {
                    // Posted while the receiver is known to exist; a
                    // receiver deleted before the call runs takes the call
                    // with it.
                    const QMutexLocker locker(&mailbox->mutex);
                    if (mailbox->receiver)
                        QMetaObject::invokeMethod(
                                mailbox->receiver,
                                [then = std::move(then), result] { then(std::move(*result)); },
                                Qt::QueuedConnection);
                }
                ended();
            }).detach();
        } catch (const std::system_error &) {
            // No thread to be had (the system's limit): no answer, as from a
            // medium that does not give one.
            ended();
        }
    }

    // Whether any such thread is still at work. The program's end must then
    // skip the static destructors, which would pull Qt's globals (the
    // system's locale, among others) from under it: endProgram() does.
    static bool anyRunning();
    [[noreturn]] static void endProgram(int status);

private:
    static void started();
    static void ended();

    struct Mailbox
    {
        explicit Mailbox(QObject *receiver) : receiver(receiver) { }
        QMutex mutex;
        QObject *receiver;
    };
    const std::shared_ptr<Mailbox> m_mailbox;
};
