/*
 * Measures what flushing adds to a copy by running the same batch with two sets of file
 * operations, one of which turns the flush into a no-op. Each row gets its own Medium, on which a
 * folder of source files is made and copied in alternating rounds. The rows have no target; the
 * ratio just shows the cost.
 */
#include "rows.h"

#include "batch.h"
#include "medium.h"
#include "posixfileoperations.h"

#include <QFile>

using namespace Qt::StringLiterals;

namespace {

constexpr int copies = 40;
constexpr qint64 copySize = 1 << 20;
constexpr int rounds = 5;

Row flushRow(const QString &name, const QString &shown)
{
    const Medium medium(name, Medium::Roomy);
    const QString what
            = u"copy %1 files of 1 MiB, each flushed before it gets its name, %2"_s.arg(copies).arg(
                    shown);
    // A medium that could not be set up still yields a row with the reason, so the table shows
    // what was left out and the run goes on.
    if (!medium.isReady())
        return {
            u"12"_s, u"%1: not measured, %2"_s.arg(what, QString::fromStdString(medium.failure())),
            u"–"_s,  u"–"_s,
            u"–"_s,  u"–"_s,
            u"–"_s
        };
    const BenchFolder folder(medium.folder(), copies, "f", copySize);
    const QList<QByteArray> sources = folder.names();
    const QList<QByteArray> targets = withFirstLetter(sources, 'g');
    // Frees the target names before each run, so both variants create their copies anew from one
    // shared request.
    const auto remove = [&] { removeAll(folder.path(), targets); };
    const BatchRequest request { folder.qpath(), sources, u"f"_s, u"g"_s, BatchAction::Copy };
    PosixFileOperations flushed;
    UnflushedCopies unflushed;
    // The unflushed batch stands first and becomes the baseline. If it takes 2 s and the flushed
    // one 3 s, the ratio shown is 1.50×.
    const std::vector<double> medians
            = interleavedMedians(rounds,
                                 { { [&] { runBatch(request, unflushed); }, remove },
                                   { [&] { runBatch(request, flushed); }, remove } });
    remove();
    const double without = medians[0], with = medians[1];
    return { u"12"_s,
             what,
             formatSeconds(with),
             u"same without the flush %1"_s.arg(formatSeconds(without)),
             formatRatio(with / without),
             u"-"_s,
             u"-"_s };
}

} // namespace

QList<Row> flushRows()
{
    return { flushRow(u"ext4"_s, u"disk (ext4 image on a loop device)"_s),
             flushRow(u"exfat-fuse"_s, u"exFAT (exfat-fuse on a loop device)"_s) };
}
