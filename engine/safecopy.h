#pragma once

#include "fileoperations.h"

#include <QByteArray>

class BatchProgress;
class SafeRenamer;

// Copies a file of the folder to a new name in it, never replacing another
// file. The copy is written where nobody sees it and given its name only
// when complete, so that a crash or a full medium never leaves a partial
// copy under the new name. Permission bits and times go with it where the
// medium keeps them. Returns 0 or an errno value (ECANCELED when progress,
// which may be null, asked to stop; nothing is left then).
int copyWithoutReplacing(SafeRenamer &renamer, const QByteArray &from, const QByteArray &to,
                         BatchProgress *progress);
