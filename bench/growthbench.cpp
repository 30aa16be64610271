#include "rows.h"

#include "batchcommand.h"
#include "fakeinputs.h"
#include "filelistbox.h"
#include "posixfileoperations.h"
#include "replacestring.h"


#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

struct Growth
{
    QString unit;
    QList<int> sizes;
    QList<double> perUnit; // seconds per file or per character
};

Row growthRow(const QString &what, const Growth &growth)
{
    QStringList costs;
    for (qsizetype i = 0; i < growth.sizes.size(); ++i)
        costs.append(u"%1: %2"_s.arg(growth.sizes[i]).arg(formatSeconds(growth.perUnit[i])));
    // Flat means the largest size costs no more per unit than the smallest,
    // give or take measuring noise.
    const double ratio = growth.perUnit.last() / growth.perUnit.first();
    return { u"6"_s, what, costs.join(u", "_s), u"per %1"_s.arg(growth.unit), formatRatio(ratio),
             u"≤ 1.5× (flat)"_s, ratio <= 1.5 ? u"yes"_s : u"no"_s };
}

} // namespace

QList<Row> growthRows(const QByteArray &root)
{
    Growth listing { u"file"_s, { 1000, 10000, 100000 }, {} };
    Growth rename { u"file"_s, { 1000, 10000, 100000 }, {} };
    for (const int files : listing.sizes) {
        const BenchFolder folder(root, files);
        FileListBox list;
        listing.perUnit.append(medianSeconds(5, [&] { list.setPath(folder.qpath()); }) / files);

        // Forth and back, each run on a fresh listing; the re-read is timed.
        bool forth = true;
        rename.perUnit.append(medianSeconds(
                                      5,
                                      [&] {
                                          PosixFileOperations operations;
                                          runBatchCommand(
                                                  0, list, FixedFolder(folder.qpath()),
                                                  FixedTexts(forth ? u"f"_s : u"g"_s,
                                                             forth ? u"g"_s : u"f"_s),
                                                  operations);
                                          forth = !forth;
                                      },
                                      [&] { list.setPath(folder.qpath()); })
                              / files);
    }

    Growth replace { u"character"_s, { 10, 100, 1000, 10000 }, {} };
    for (const int length : replace.sizes) {
        const QString name = u"ab"_s.repeated(length / 2);
        const int repeats = 2000000 / length;
        replace.perUnit.append(medianSeconds(5, [&] {
                                   qsizetype total = 0;
                                   for (int i = 0; i < repeats; ++i)
                                       total += ReplaceString(name, u"a"_s, u"xyz"_s).size();
                                   if (total == 0)
                                       std::abort();
                               })
                               / (double(repeats) * length));
    }
    return {
        growthRow(u"listing (File1), tmpfs"_s, listing),
        growthRow(u"rename incl. listing and re-read, tmpfs"_s, rename),
        growthRow(u"ReplaceString, a name of n characters, n/2 occurrences"_s, replace),
    };
}

