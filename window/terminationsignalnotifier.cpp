#include "terminationsignalnotifier.h"

#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// The pipe's write end: the one thing a signal handler can reach.
std::atomic<int> writeEnd = -1;
static_assert(std::atomic<int>::is_always_lock_free, "used in a signal handler");

} // namespace

TerminationSignalNotifier::TerminationSignalNotifier(QObject *parent) : QObject(parent)
{
    Q_ASSERT(writeEnd == -1);
    int ends[2];
    // Non-blocking: a handler never waits on a full pipe, whose unread
    // bytes already wake the notifier.
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
        qWarning("Cannot watch for termination signals: %s", std::strerror(errno));
        return;
    }
    m_readEnd = ends[0];
    writeEnd = ends[1];
    m_notifier = new QSocketNotifier(m_readEnd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TerminationSignalNotifier::readPipe);

    struct sigaction action = {};
    action.sa_handler = handle;
    sigemptyset(&action.sa_mask);
    // Calls of other threads that the signal interrupts go on.
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < s_signals.size(); ++i) {
        m_installed[i] = ::sigaction(s_signals[i], &action, &m_previous[i]) == 0;
        if (!m_installed[i])
            qWarning("Cannot handle signal %d: %s", s_signals[i], std::strerror(errno));
    }
}

TerminationSignalNotifier::~TerminationSignalNotifier()
{
    for (std::size_t i = 0; i < s_signals.size(); ++i) {
        if (m_installed[i])
            ::sigaction(s_signals[i], &m_previous[i], nullptr);
    }
    if (m_readEnd < 0)
        return;
    delete m_notifier;
    ::close(writeEnd.exchange(-1));
    ::close(m_readEnd);
}

void TerminationSignalNotifier::handle(int signalNumber)
{
    const int savedErrno = errno;
    const char byte = char(signalNumber);
    // Nothing to do if it fails: the pipe is full and will be read anyway.
    [[maybe_unused]] const ssize_t written = ::write(writeEnd, &byte, 1);
    errno = savedErrno;
}

void TerminationSignalNotifier::readPipe()
{
    char bytes[16];
    for (;;) {
        const ssize_t count = ::read(m_readEnd, bytes, sizeof bytes);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0 && errno != EAGAIN) {
            // Never seen on a pipe; rather than a notifier that fires for
            // ever, the signals go unanswered.
            qWarning("Cannot read termination signals: %s", std::strerror(errno));
            m_notifier->setEnabled(false);
            return;
        }
        if (count <= 0)
            return; // all read
        for (ssize_t i = 0; i < count; ++i)
            Q_EMIT received(bytes[i]);
    }
}
