// The program ended from outside while a batch runs on a slow medium: by a
// signal, or by its X11 display going away. Each run is a process of its
// own (slowwindow), over a folder of files named long00.dat, long01.dat, …
// that it renames or copies to short00.dat, ….

#include "folderfixture.h"
#include "leftovers.h"
#include "posixfileoperations.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <csignal>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

using Snapshot = std::map<QByteArray, QByteArray>;

constexpr int fileCount = 20;
constexpr int processWaitMs = 30000;

enum class Ending { Signal, LostX11Display };

struct EndingCase
{
    const char *name;
    Ending ending;
    int signalNumber;
    const char *action;
    int exitCode;
};

void PrintTo(const EndingCase &ending, std::ostream *out)
{
    *out << ending.name;
}

QByteArray oldName(int i)
{
    return "long" + QByteArray::number(i).rightJustified(2, '0') + ".dat";
}

QByteArray newName(int i)
{
    return "short" + QByteArray::number(i).rightJustified(2, '0') + ".dat";
}

// What a process prints first, once it has; empty if it ends or takes too
// long.
QByteArray firstLineOf(QProcess &process)
{
    QDeadlineTimer deadline(processWaitMs);
    while (!process.canReadLine() && !deadline.hasExpired()
           && process.state() != QProcess::NotRunning)
        process.waitForReadyRead(100);
    return process.readLine().trimmed();
}

// An X server of the test's own, on a display number it picks itself.
class ScopedXServer
{
public:
    ScopedXServer()
    {
        const QString xvfb = QStandardPaths::findExecutable(u"Xvfb"_s);
        if (xvfb.isEmpty()) {
            m_failure = "Xvfb is not installed";
            return;
        }
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(xvfb, { u"-displayfd"_s, u"1"_s, u"-nolisten"_s, u"tcp"_s });
        const QByteArray number = firstLineOf(m_process);
        if (number.isEmpty())
            m_failure = "Xvfb did not start";
        else
            m_display = u":"_s + QString::fromLatin1(number);
    }
    ~ScopedXServer() { stop(); }

    QString display() const { return m_display; }
    std::string failure() const { return m_failure; }
    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(processWaitMs))
            m_process.kill();
    }

private:
    QProcess m_process;
    QString m_display;
    std::string m_failure;
};

class ProgramEnd : public testing::Test
{
protected:
    ProgramEnd()
    {
        for (int i = 0; i < fileCount; ++i)
            folder.write(oldName(i), oldName(i));
    }
    ~ProgramEnd() override
    {
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished(processWaitMs);
        }
    }

    // Starts the window over the folder with a batch that takes delay
    // ("frozen": for ever) on the second step of each file, and waits until
    // the first file is half done.
    ::testing::AssertionResult start(const char *action, const char *delay,
                                     const QString &display = {})
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        if (display.isEmpty()) {
            environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        } else {
            environment.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
            environment.insert(u"DISPLAY"_s, display);
        }
        program.setProcessEnvironment(environment);
        program.setWorkingDirectory(QFile::decodeName(folder.path()));
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program.start(
                QStringLiteral(VELNIX_SLOW_WINDOW),
                { QString::fromLatin1(action), u"long"_s, u"short"_s, QString::fromLatin1(delay) });
        const QByteArray line = firstLineOf(program);
        if (line != "started")
            return testing::AssertionFailure() << "the batch did not start: " << line.constData();
        return testing::AssertionSuccess();
    }
    ::testing::AssertionResult endsSoonWith(int exitCode)
    {
        if (!program.waitForFinished(processWaitMs))
            return testing::AssertionFailure() << "still running";
        if (program.exitStatus() != QProcess::NormalExit)
            return testing::AssertionFailure() << "ended by a signal, not by itself";
        if (program.exitCode() != exitCode)
            return testing::AssertionFailure() << "exit code " << program.exitCode();
        return testing::AssertionSuccess();
    }

    FolderFixture folder;
    QProcess program;
};

class EndedDuringABatch : public ProgramEnd, public testing::WithParamInterface<EndingCase>
{
};

TEST_P(EndedDuringABatch, FinishesTheFileInHandAndStops)
{
    const EndingCase &ending = GetParam();
    std::optional<ScopedXServer> xServer;
    if (ending.ending == Ending::LostX11Display) {
        xServer.emplace();
        if (!xServer->failure().empty())
            GTEST_SKIP() << xServer->failure();
        ASSERT_TRUE(start(ending.action, "200", xServer->display()));
        xServer->stop();
    } else {
        ASSERT_TRUE(start(ending.action, "200"));
        ::kill(program.processId(), ending.signalNumber);
    }
    EXPECT_TRUE(endsSoonWith(ending.exitCode));

    const bool renaming = QByteArray(ending.action) == "rename";
    const Snapshot after = folder.snapshot();
    int done = 0;
    for (int i = 0; i < fileCount; ++i) {
        const bool hasOld = after.count(oldName(i));
        const bool hasNew = after.count(newName(i));
        if (renaming)
            EXPECT_NE(hasOld, hasNew) << "file " << i << " is under exactly one of its names";
        else
            EXPECT_TRUE(hasOld) << oldName(i).constData();
        if (hasNew) {
            EXPECT_EQ(after.at(newName(i)), oldName(i))
                    << "whole content under " << newName(i).constData();
        }
        done += hasNew;
    }
    EXPECT_GT(done, 0) << "the file in hand was finished";
    EXPECT_LT(done, fileCount) << "the batch went on after it was stopped";
    EXPECT_EQ(after.size(), std::size_t(renaming ? fileCount : fileCount + done))
            << "nothing else is left behind";
}

INSTANTIATE_TEST_SUITE_P(
        ProgramEnd, EndedDuringABatch,
        testing::Values(
                EndingCase { "sigterm_rename", Ending::Signal, SIGTERM, "rename", 0 },
                EndingCase { "sighup_copy", Ending::Signal, SIGHUP, "copy", 0 },
                EndingCase { "sigint_rename", Ending::Signal, SIGINT, "rename", 0 },
                // Qt's X11 plugin calls exit(1) when the display goes.
                EndingCase { "lost_x11_display_rename", Ending::LostX11Display, 0, "rename", 1 },
                EndingCase { "lost_x11_display_copy", Ending::LostX11Display, 0, "copy", 1 }),
        [](const testing::TestParamInfo<EndingCase> &info) { return info.param.name; });

TEST_F(ProgramEnd, AFrozenMediumDoesNotKeepTheProgramFromEnding)
{
    ASSERT_TRUE(start("rename", "frozen"));
    ::kill(program.processId(), SIGTERM);
    // Not 0: the file in hand was left to the medium.
    EXPECT_TRUE(endsSoonWith(EXIT_FAILURE));
    const Snapshot after = folder.snapshot();
    for (int i = 1; i < fileCount; ++i) {
        EXPECT_TRUE(after.count(oldName(i))) << oldName(i).constData();
        EXPECT_FALSE(after.count(newName(i))) << newName(i).constData();
    }

    // The claim of the file in hand, left to the medium, is its journal's:
    // the next opening of the folder removes it.
    PosixFileOperations operations;
    putLeftoversRightIn(operations, folder.path());
    Snapshot before;
    for (int i = 0; i < fileCount; ++i)
        before[oldName(i)] = oldName(i);
    EXPECT_EQ(folder.snapshot(), before);
}

} // namespace
