/*
 * Checks that the cost per file or per character stays nearly flat as the input grows. Each size
 * is timed, divided by its number of units and appended to a Growth, which growthRow then turns
 * into one table row by comparing the largest size with the smallest. Listing and renaming are
 * also set against a bare system loop; string replacement has no such baseline.
 */
#include "rows.h"

#include "batchcommand.h"
#include "fakeinputs.h"
#include "folderlisting.h"
#include "posixfileoperations.h"
#include "replacestring.h"

#include <cstdlib>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// The lists run in parallel: entry i of ours, and of baseline when there is one, belongs to
// sizes[i]. The sizes must ascend, because the first and last entries are taken as smallest and
// largest.
struct Growth
{
    QString unit;
    QList<int> sizes;
    QList<double> ours; // seconds per unit
    QList<double> baseline; // empty when there is none
};

// Per unit the largest size may cost a little more than the smallest (a sort
// adds a logarithm), but nothing quadratic.
Row growthRow(const QString &what, const QString &baselineName, const Growth &growth)
{
    QStringList costs;
    QStringList baselines;
    for (qsizetype i = 0; i < growth.sizes.size(); ++i) {
        costs.append(u"%1: %2"_s.arg(growth.sizes[i]).arg(formatSeconds(growth.ours[i])));
        if (!growth.baseline.isEmpty())
            baselines.append(formatSeconds(growth.baseline[i]));
    }
    // Dividing by the baseline takes out growth that the bare loop shows as well. If ours costs 2
    // µs against 1 µs at the smallest size and 6 µs against 2 µs at the largest, the values are 2
    // and 3 and the ratio is 1.50×, within the limit.
    const auto relative = [&](qsizetype i) {
        return growth.baseline.isEmpty() ? growth.ours[i] : growth.ours[i] / growth.baseline[i];
    };
    const double ratio = relative(growth.sizes.size() - 1) / relative(0);
    const QString baseline = baselines.isEmpty()
            ? u"per %1"_s.arg(growth.unit)
            : u"%1 per %2: %3"_s.arg(baselineName, growth.unit, baselines.join(u", "_s));
    return { u"6"_s,
             what,
             costs.join(u", "_s),
             baseline,
             formatRatio(ratio),
             u"≤ 2× from smallest to largest"_s,
             ratio <= 2 ? u"yes"_s : u"no"_s };
}

} // namespace

QList<Row> growthRows(const QByteArray &root)
{
    Growth listing { u"file"_s, { 1000, 10000, 100000 }, {}, {} };
    Growth rename { u"file"_s, { 1000, 10000, 100000 }, {}, {} };
    // One loop fills both Growth objects, so their size lists must stay identical.
    for (const int files : listing.sizes) {
        const BenchFolder folder(root, files);
        const QList<QByteArray> fNames = folder.names();
        // Lives outside the measurements so that the set-up can replace it untimed. The set-up
        // also runs before the first timed call, so the pointer is never null there.
        std::unique_ptr<FolderListing> list;
        // A new list each time, so that every listing sorts afresh.
        const std::vector<double> listed
                = interleavedMedians(7,
                                     { { [&] { readdirSeconds(folder.path(), 1); } },
                                       { [&] {
                                            list->setPath(folder.qpath());
                                            waitForListing(*list);
                                        },
                                         [&] {
                                             list = std::make_unique<FolderListing>(
                                                     std::make_shared<PosixFileOperations>());
                                         } } });
        listing.baseline.append(listed[0] / files);
        listing.ours.append(listed[1] / files);

        const QList<QByteArray> gNames = withFirstLetter(fNames, 'g');
        // On the first round there is nothing to take back: the renames fail and are ignored.
        // Later it restores the names that both measurements start from.
        const auto back = [&] { renameLoop(folder.path(), gNames, fNames); };
        PosixFileOperations operations;
        const std::vector<double> renamed
                = interleavedMedians(5,
                                     { { [&] { renameLoop(folder.path(), fNames, gNames); }, back },
                                       { [&] {
                                            FixedListing listed(fNames);
                                            runBatchCommand(0, listed, FixedFolder(folder.qpath()),
                                                            FixedTexts(u"f"_s, u"g"_s), operations);
                                        },
                                         back } });
        back();
        rename.baseline.append(renamed[0] / files);
        rename.ours.append(renamed[1] / files);
    }

    Growth replace { u"character"_s, { 10, 100, 1000, 10000 }, {}, {} };
    for (const int length : replace.sizes) {
        // Length 10 gives "ababababab", with five occurrences of "a" that each grow to "xyz", so
        // the result is longer than the input.
        const QString name = u"ab"_s.repeated(length / 2);
        // Keeps the work of a run at 2,000,000 characters for each size: 200,000 calls at length
        // 10 and 200 calls at length 10,000. The times are then long enough to measure and can be
        // compared.
        const int repeats = 2000000 / length;
        replace.ours.append(
                medianSeconds(5,
                              [&] {
                                  qsizetype total = 0;
                                  for (int i = 0; i < repeats; ++i)
                                      total += ReplaceString(name, u"a"_s, u"xyz"_s).size();
                                  // Using the total keeps the compiler from dropping the calls
                                  // whose results are otherwise unused.
                                  if (total == 0)
                                      std::abort();
                              })
                / (double(repeats) * length));
    }
    return {
        growthRow(u"listing (File1, sorted afresh), tmpfs"_s, u"readdir"_s, listing),
        growthRow(u"rename (engine), tmpfs"_s, u"renameat2 loop"_s, rename),
        growthRow(u"ReplaceString, n characters, n/2 occurrences"_s, {}, replace),
    };
}
