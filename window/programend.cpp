/*
 * Settles the exit status first, so that a batch's failure also reaches DetachedWork::endProgram.
 */
#include "programend.h"

#include "backgroundbatch.h"
#include "detachedwork.h"

#include <cstdlib>

int endOfProgram(int status)
{
    if (BackgroundBatch::anyLeftRunning())
        status = EXIT_FAILURE;
    if (DetachedWork::anyRunning())
        DetachedWork::endProgram(status);
    return status;
}
