#pragma once

#include <QObject>

#include <array>
#include <csignal>

class QSocketNotifier;

// SIGTERM, SIGHUP and SIGINT (kill, the session or terminal going away,
// Ctrl+C) as a Qt signal on the thread that made this object, so that the
// program can end as its window closes instead of wherever the signal
// lands. The handler only writes the signal's number into a pipe, which a
// socket notifier reads on the event loop. One at a time: signal handlers
// belong to the whole process.
class TerminationSignalNotifier : public QObject
{
    Q_OBJECT

public:
    explicit TerminationSignalNotifier(QObject *parent = nullptr);
    // The signals end the program at once again, as before.
    ~TerminationSignalNotifier() override;

    // False when the pipe could not be made; the signals then keep their
    // previous handling.
    bool isWatching() const { return m_notifier != nullptr; }

Q_SIGNALS:
    void received(int signalNumber);

private:
    static void handle(int signalNumber);
    void readPipe();

    static constexpr std::array<int, 3> s_signals { SIGTERM, SIGHUP, SIGINT };
    std::array<struct sigaction, s_signals.size()> m_previous {};
    std::array<bool, s_signals.size()> m_installed {};
    int m_readEnd = -1;
    QSocketNotifier *m_notifier = nullptr;
};
