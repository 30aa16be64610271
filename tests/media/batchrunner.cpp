// Runs one batch as the window's button would, in a process of its own, so
// that tests can run two at once or kill one midway:
//   batchrunner FOLDER rename|copy SEARCH REPLACEMENT
// The names are the folder's files in byte order, read once at the start.
// While copying it prints "copied DONE SIZE" lines, so that a test can kill
// it at a known point; at the end one line per file: its fate and new name.
// The batch is kept in the history, as the window's are.

#include "batch.h"
#include "batchprogress.h"
#include "folderfixture.h"
#include "historyrecorder.h"
#include "posixfileoperations.h"

#include <QFile>

#include <cstdio>

namespace {

class PrintedProgress : public BatchProgress
{
public:
    void fileStarted(qsizetype) override { }
    void bytesCopied(qint64 done, qint64 size) override
    {
        std::printf("copied %lld %lld\n", static_cast<long long>(done),
                    static_cast<long long>(size));
        std::fflush(stdout);
    }
    bool stopRequested() const override { return false; }
};

} // namespace

int main(int argc, char *argv[])
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s FOLDER rename|copy SEARCH REPLACEMENT\n", argv[0]);
        return 2;
    }
    BatchRequest request;
    request.folder = QFile::decodeName(argv[1]);
    request.action = QByteArray(argv[2]) == "copy" ? BatchAction::Copy : BatchAction::Rename;
    request.searchText = QString::fromUtf8(argv[3]);
    request.replacementText = QString::fromUtf8(argv[4]);
    for (const QByteArray &name : namesIn(argv[1]))
        if (!name.startsWith('.'))
            request.names.append(name);

    PosixFileOperations operations;
    PrintedProgress progress;
    // Recorded in the history, as the window's batches are.
    const std::unique_ptr<HistoryRecorder> record = HistoryRecorder::forBatch();
    const BatchResult result
            = runBatch(request, planBatch(request), operations, &progress, record.get());
    for (qsizetype i = 0; i < request.names.size(); ++i)
        std::printf("%d %s %s %d\n", int(result.files[i].fate), request.names[i].constData(),
                    result.files[i].newName.constData(), result.files[i].error);
    return result.folderError ? 1 : 0;
}
