#include "detachedwork.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

std::atomic<int> &running()
{
    static std::atomic<int> count { 0 };
    return count;
}

// Runs among the exit hooks, before the static destructors.
void endAtExit()
{
    if (DetachedWork::anyRunning())
        DetachedWork::endProgram(EXIT_FAILURE);
}

} // namespace

void DetachedWork::started()
{
    static const bool hooked = std::atexit(endAtExit) == 0;
    if (!hooked)
        qWarning("A read still running may crash the program's end");
    ++running();
}

void DetachedWork::ended()
{
    --running();
}

bool DetachedWork::anyRunning()
{
    return running() > 0;
}

void DetachedWork::endProgram(int status)
{
    std::fflush(nullptr);
    ::_exit(status);
}
