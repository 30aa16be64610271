#pragma once

#include <QByteArray>
#include <QList>

#include <sys/types.h>

class BatchRecord;
struct BatchResult;
enum class BatchAction;
enum class FileFate;
class QString;

// A batch on every visible file of a folder, in this process, as the
// window's button runs it; record, where given, is told what it does.
BatchResult batch(const QByteArray &folder, BatchAction action, const QString &search,
                  const QString &replacement, BatchRecord *record = nullptr);
// What became of each listed file.
QList<FileFate> fatesOf(const BatchResult &result);

// Batches run by the batch runner, in processes of their own, so that a
// test can run two at once or kill one midway.

// Starts a batch runner; where output is given, it receives the read end
// of the runner's output.
pid_t startBatch(const QByteArray &folder, const char *action, const char *search,
                 const char *replacement, int *output = nullptr);
// Reads the runner's progress until it has copied at least this share of
// the file; false when it ended before.
bool waitUntilCopied(int output, int percent);
bool finishedWell(pid_t pid);
