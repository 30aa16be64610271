/*
 * Runs batches of file changes for the tests, either in their own process or in a separate runner
 * program. batch() builds a request from a folder's visible files, plans it, runs it and returns
 * the result, from which fatesOf() takes the fates in file order. For a separate process,
 * startBatch() spawns the runner, waitUntilCopied() follows its progress through a pipe, and
 * finishedWell() waits for its end.
 */
#include "batchprocess.h"

#include "batch.h"
#include "folderfixture.h"
#include "medium.h"
#include "posixfileoperations.h"

#include <QFile>

#include <QList>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

// The build's runner, unless the tests run from a copy elsewhere (as
// another user who cannot reach the build tree).
QByteArray batchRunner()
{
    const QByteArray given = qgetenv("VELNIX_BATCH_RUNNER");
    return given.isEmpty() ? QByteArray(VELNIX_BATCH_RUNNER) : given;
}

} // namespace

BatchResult batch(const QByteArray &folder, BatchAction action, const QString &search,
                  const QString &replacement, BatchRecord *record)
{
    BatchRequest request;
    request.folder = QFile::decodeName(folder);
    request.action = action;
    request.searchText = search;
    request.replacementText = replacement;
    for (const QByteArray &name : namesIn(folder))
        if (!name.startsWith('.'))
            request.names.append(name);
    PosixFileOperations operations;
    const BatchResult result = runBatch(request, planBatch(request), operations, nullptr, record);
    waitForTheDriversHiddenNames(folder);
    return result;
}

QList<FileFate> fatesOf(const BatchResult &result)
{
    QList<FileFate> fates;
    for (const FileResult &file : result.files)
        fates.append(file.fate);
    return fates;
}

pid_t startBatch(const QByteArray &folder, const char *action, const char *search,
                 const char *replacement, int *output)
{
    const QByteArray program = batchRunner();
    const char *argv[]
            = { program.constData(), folder.constData(), action, search, replacement, nullptr };
    // O_CLOEXEC keeps both ends out of the runner, while the copy made at descriptor 1 stays open
    // there, as a duplicate does not inherit the flag.
    int pipe[2] = { -1, -1 };
    if (output && ::pipe2(pipe, O_CLOEXEC) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (output)
        posix_spawn_file_actions_adddup2(&actions, pipe[1], 1);
    else
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawn(&pid, program.constData(), &actions, nullptr, const_cast<char **>(argv),
                    environ)
        != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    // With the write end still open here, reading would never meet the end of the output after the
    // runner exits. The read end passes to the caller, who has to close it.
    if (output) {
        ::close(pipe[1]);
        *output = pipe[0];
    }
    return pid;
}

bool waitUntilCopied(int output, int percent)
{
    QByteArray pending;
    char buffer[4096];
    for (ssize_t got; (got = ::read(output, buffer, sizeof buffer)) > 0;) {
        pending.append(buffer, got);
        // A read may stop in the middle of a line, so only whole lines are taken and the rest
        // waits in pending.
        for (qsizetype end; (end = pending.indexOf('\n')) >= 0; pending.remove(0, end + 1)) {
            const QList<QByteArray> words = pending.left(end).split(' ');
            // For "copied 50 200" and 25 percent, 50 * 100 and 200 * 25 are both 5000, which is
            // enough. Multiplying avoids rounding and dividing by a total of 0.
            if (words.size() == 3 && words[0] == "copied"
                && words[1].toLongLong() * 100 >= words[2].toLongLong() * percent)
                return true;
        }
    }
    return false;
}

bool finishedWell(pid_t pid)
{
    int status = 0;
    // A runner killed by a signal has not exited in this sense and gives false, as does an exit
    // code other than 0.
    return ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
