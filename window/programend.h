#pragma once

// The program's end, once its window is gone: a batch left to a medium that
// does not answer makes it a failure (the file in hand was not finished),
// and a read of a folder still waiting for such a medium, or just ending,
// makes it end here, without the static destructors that would pull Qt's
// globals from under that read. Returns the status to end with otherwise.
int endOfProgram(int status);
