// The program's command line, run as a process of its own: --help and
// --version answer without a display, and a path that cannot be opened is
// told in one line while the window starts anyway.

#include "folderfixture.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>

using namespace Qt::StringLiterals;

namespace {

constexpr int processWaitMs = 30000;

class CommandLine : public testing::Test
{
protected:
    ~CommandLine() override
    {
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished(processWaitMs);
        }
    }

    // Without a display the window cannot start; with one, it draws off
    // screen. Qt's own notes on standard error are kept out of the way.
    void start(const QStringList &arguments, bool display,
               const QString &command = QStringLiteral(VELNIX_PROGRAM))
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const QString &name : { u"DISPLAY"_s, u"WAYLAND_DISPLAY"_s, u"QT_QPA_PLATFORM"_s })
            environment.remove(name);
        if (display)
            environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        environment.insert(u"XDG_RUNTIME_DIR"_s, QFile::decodeName(folder.path()));
        program.setProcessEnvironment(environment);
        program.setWorkingDirectory(QFile::decodeName(folder.path()));
        program.start(command, arguments);
        ASSERT_TRUE(program.waitForStarted(processWaitMs));
    }
    // Waits until the program ends; false if it goes on.
    bool ended() { return program.waitForFinished(processWaitMs); }

    FolderFixture folder;
    QProcess program;
};

struct EndingCase
{
    const char *name;
    QStringList arguments;
    bool display;
    int exitCode;
    const char *outputStart;
    const char *errors;
};

void PrintTo(const EndingCase &ending, std::ostream *out)
{
    *out << ending.name;
}

class CommandLineEnding : public CommandLine, public testing::WithParamInterface<EndingCase>
{
};

TEST_P(CommandLineEnding, AnswersAndEnds)
{
    const EndingCase &c = GetParam();
    start(c.arguments, c.display);
    ASSERT_TRUE(ended());
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), c.exitCode);
    EXPECT_TRUE(program.readAllStandardOutput().startsWith(c.outputStart));
    EXPECT_EQ(program.readAllStandardError(), c.errors);
}

INSTANTIATE_TEST_SUITE_P(
        Arguments, CommandLineEnding,
        testing::Values(EndingCase { "version", { u"--version"_s }, false, 0, "velnix ", "" },
                        EndingCase { "help", { u"--help"_s }, false, 0, "Usage: ", "" },
                        EndingCase { "short_help", { u"-h"_s }, false, 0, "Usage: ", "" },
                        EndingCase { "two_folders",
                                     { u"a"_s, u"b"_s },
                                     true,
                                     1,
                                     "",
                                     "velnix: only one folder can be given\n" },
                        EndingCase { "unknown_option",
                                     { u"--frobnicate"_s },
                                     true,
                                     1,
                                     "",
                                     "velnix: Unknown option 'frobnicate'.\n" }),
        [](const auto &info) { return std::string(info.param.name); });

struct MissingCase
{
    const char *name;
    QByteArray given;
    const char *told;
};

void PrintTo(const MissingCase &missing, std::ostream *out)
{
    *out << missing.name;
}

class PathNotOpened : public CommandLine, public testing::WithParamInterface<MissingCase>
{
};

TEST_P(PathNotOpened, IsToldInOneLineAndTheWindowStarts)
{
    const MissingCase &c = GetParam();
    // QProcess passes text; the shell's printf makes the bytes.
    start({ u"-c"_s, u"exec \"$0\" \"$(printf \"$1\")\""_s, QStringLiteral(VELNIX_PROGRAM),
            QString::fromLatin1(c.given) },
          true, u"/bin/sh"_s);
    program.setReadChannel(QProcess::StandardError);
    const QDeadlineTimer deadline(processWaitMs);
    while (!program.canReadLine() && program.state() == QProcess::Running && !deadline.hasExpired())
        program.waitForReadyRead(100);
    EXPECT_EQ(program.readLine(), c.told);
    EXPECT_EQ(program.state(), QProcess::Running) << "the window is open";

    program.terminate(); // closes the window as its close button does
    ASSERT_TRUE(ended());
    EXPECT_EQ(program.exitCode(), 0);
    // The window says it too, in a message box, which the off-screen
    // platform notes that it cannot size as a desktop would.
    QByteArray rest = program.readAllStandardError();
    rest.replace("This plugin does not support propagateSizeHints()\n", "");
    EXPECT_EQ(rest, "") << "nothing but the one line";
}

INSTANTIATE_TEST_SUITE_P(
        Paths, PathNotOpened,
        testing::Values(MissingCase { "missing", "/no/such/folder",
                                      "velnix: cannot open /no/such/folder: No such file or "
                                      "directory\n" },
                        MissingCase { "odd_bytes", "/no/such/caf\\351\\nnew line",
                                      "velnix: cannot open /no/such/caf\\xE9\\nnew line: No such "
                                      "file or directory\n" }),
        [](const auto &info) { return std::string(info.param.name); });

} // namespace
