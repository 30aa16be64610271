/*
 * Keeps one process-wide count of detached threads, raised before each thread is created, so the
 * program's end can tell whether any remain.
 */
#include "detachedwork.h"

#include <atomic>
#include <cstdio>
#include <unistd.h>

namespace {

std::atomic<int> &running()
{
    static std::atomic<int> count { 0 };
    return count;
}

} // namespace

void DetachedWork::started()
{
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
    // _exit() does not flush stdio, so buffered output would be lost without this.
    std::fflush(nullptr);
    ::_exit(status);
}
