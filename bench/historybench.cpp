/*
 * Measures what keeping a history adds to a large rename, and what undoing that rename costs. The
 * same batch runs plain and with a recorder, and a third measurement reads the recorded history
 * back and runs the batch that reverses it. The three share one folder and one history location,
 * so their set-ups must bring the file names to the right state before each run.
 */
#include "rows.h"

#include "batch.h"
#include "batchhistory.h"
#include "historyrecorder.h"
#include "posixfileoperations.h"

#include <QDateTime>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;

namespace {

constexpr int files = 100000;

} // namespace

QList<Row> historyRows(const QByteArray &root, const QString &where)
{
    const BenchFolder folder(root, files);
    const QList<QByteArray> fNames = folder.names();
    const QList<QByteArray> gNames = withFirstLetter(fNames, 'g');
    const auto back = [&] { renameLoop(folder.path(), gNames, fNames); };

    // The history goes to a folder of the benchmark's own, on the local
    // disk as the user's state folder is.
    const QTemporaryDir state(QDir::tempPath() + u"/velnix-bench-state-XXXXXX"_s);
    // Naming the history folder here ties both the recording and the later reading to the
    // temporary folder, which is deleted at the end.
    PosixFileOperations operations(QFile::encodeName(state.path()) + "/velnix/batches");

    BatchRequest request;
    request.folder = folder.qpath();
    request.names = fNames;
    request.searchText = u"f"_s;
    request.replacementText = u"g"_s;
    // Planned once and reused, so the first two measurements time the run alone. This works
    // because the set-up restores the original names each time. The undo, in contrast, makes its
    // plan within the timed part.
    const BatchPlan plan = planBatch(request);
    // A new recorder is made for each run and stays owned here; runBatch gets a plain pointer that
    // is valid until it returns.
    const auto recorded = [&] {
        const std::unique_ptr<HistoryRecorder> record = HistoryRecorder::forBatch();
        runBatch(request, plan, operations, nullptr, record.get());
    };
    // Ctrl+Z: the folder's history read, and the batch that takes it back.
    const auto undo = [&] {
        const QList<HistoryEntry> entries = BatchHistory::readFolder(
                operations, folder.qpath(), QDateTime::currentMSecsSinceEpoch());
        // The target is dereferenced without a check, so the history must hold a batch that can be
        // undone. The untimed call of recorded() before each undo provides it.
        const BatchHistory::Action action = BatchHistory::undo(
                entries.at(*BatchHistory::undoTarget(entries)), folder.qpath());
        runBatch(action.request, planBatch(action.request), operations, nullptr,
                 action.record.get());
    };

    const std::vector<double> medians
            = interleavedMedians(9,
                                 { { [&] { runBatch(request, plan, operations); }, back },
                                   { recorded, back },
                                   { undo, [&] {
                                        // The order matters: recorded() renames from f to g, so
                                        // the f names must be back first. It leaves the g names
                                        // and a fresh history entry for the undo to reverse.
                                        back();
                                        recorded();
                                    } } });
    // The two ratios have different bases: the recorded batch is compared with the plain one, the
    // undo with the recorded one. With 1.00 s plain, 1.04 s recorded and 1.20 s undone, the ratios
    // are 1.04× and 1.15×, and both targets are met.
    const double plain = medians[0], withHistory = medians[1], undone = medians[2];
    back();

    return {
        { u"27"_s, u"rename 100,000 files, %1: engine keeping the history"_s.arg(where),
          formatSeconds(withHistory), u"engine without %1"_s.arg(formatSeconds(plain)),
          formatRatio(withHistory / plain), u"≤ 1.05×"_s,
          withHistory <= 1.05 * plain ? u"yes"_s : u"no"_s },
        { u"27"_s, u"  same, undo (history read, every file checked and renamed back)"_s,
          formatSeconds(undone), u"the batch %1"_s.arg(formatSeconds(withHistory)),
          formatRatio(undone / withHistory), u"≤ 1.2×"_s,
          undone <= 1.2 * withHistory ? u"yes"_s : u"no"_s },
    };
}
