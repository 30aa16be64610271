/*
 * Times renaming a folder of f names to g names by a bare loop, by the engine alone and by a click
 * in the window, then takes the longest stall of the event loop during one more click. Where a
 * rename program is installed, it is timed on the same names. All routes share one folder on disk,
 * so the f names have to be back before each run, and the window has to read them again before
 * each click.
 */
#include "rows.h"

#include "batchcommand.h"
#include "fakeinputs.h"
#include "folderlistbox.h"
#include "form1.h"
#include "posixfileoperations.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

constexpr int files = 100000;

void runPerlRename(const QByteArray &folder, const QList<QByteArray> &names)
{
    QProcess rename;
    rename.setWorkingDirectory(QFile::decodeName(folder));
    rename.start(u"rename"_s, { u"s/^f/g/"_s });
    // The names go in through standard input, one to a line and relative to the working directory
    // set above. Closing the channel marks the end of the input; without it the program would wait
    // for more names and the unlimited wait below would not return.
    rename.write(names.join('\n') + '\n');
    rename.closeWriteChannel();
    rename.waitForFinished(-1);
}

// The longest time in seconds that the event loop goes without a turn while
// the button's batch runs, measured by a timer that asks for one every
// millisecond.
double longestEventLoopGap(Form1 &form, QPushButton *button)
{
    QElapsedTimer sinceTurn;
    qint64 longest = 0;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        longest = std::max(longest, sinceTurn.nsecsElapsed());
        sinceTurn.start();
    });
    sinceTurn.start();
    ticker.start();
    clickAndWait(form, button);
    // The stretch since the last tick counts as well. With ticks after 1 and 43 ms and a return
    // after 50, the gaps are 1, 42 and 7 ms and the result is 0.042. If the batch never lets the
    // timer fire, the result is the whole run.
    return std::max(longest, sinceTurn.nsecsElapsed()) / 1e9;
}

} // namespace

QList<Row> renameRows(const QByteArray &root, const QString &where)
{
    const BenchFolder folder(root, files);
    const QList<QByteArray> fNames = folder.names();
    // Both lists keep the same order, as the loops pair old and new names by position.
    const QList<QByteArray> gNames = withFirstLetter(fNames, 'g');
    // Every run starts from the f names; a run that already left them in
    // place (none renamed) makes this a no-op loop of failing calls.
    const auto back = [&] { renameLoop(folder.path(), gNames, fNames); };

    PosixFileOperations operations;
    const FixedFolder dir(folder.qpath());
    const FixedTexts texts(u"f"_s, u"g"_s);

    Form1 form(std::make_shared<PosixFileOperations>());
    form.show();
    QPushButton *renameButton = renameFToG(form);

    const std::vector<double> medians
            = interleavedMedians(9,
                                 { { [&] {
                                        if (renameLoop(folder.path(), fNames, gNames) != files)
                                            qFatal("the loop did not rename every file");
                                    },
                                     back },
                                   { [&] {
                                        // Built anew for each run and inside the timed step, so
                                        // its cost counts towards the engine.
                                        FixedListing listing(fNames);
                                        runBatchCommand(0, listing, dir, texts, operations);
                                    },
                                     back },
                                   { [&] { clickAndWait(form, renameButton); },
                                     [&] {
                                         back();
                                         // The loop renames behind the window's back, so the
                                         // folder is opened again after it; otherwise the click
                                         // would work from the listing of an earlier state.
                                         openAndWait(form, folder.qpath());
                                     } } });
    const double loop = medians[0], engine = medians[1], window = medians[2];
    // The last timed click left g names on disk. The stall is measured on a single run that needs
    // the same start as the timed ones.
    back();
    openAndWait(form, folder.qpath());
    const double longestGap = longestEventLoopGap(form, renameButton);
    back();

    double perl = 0;
    const bool hasPerlRename = !QStandardPaths::findExecutable(u"rename"_s).isEmpty();
    if (hasPerlRename)
        perl = medianSeconds(
                3, [&] { runPerlRename(folder.path(), fNames); }, back);
    back();

    QList<Row> rows = {
        { u"3"_s, u"rename 100,000 files, %1: engine"_s.arg(where), formatSeconds(engine),
          u"renameat2 loop %1"_s.arg(formatSeconds(loop)), formatRatio(engine / loop), u"≤ 1.15×"_s,
          engine <= 1.15 * loop ? u"yes"_s : u"no"_s },
        { u"3"_s, u"  same, whole Command1_Click through the window"_s, formatSeconds(window),
          u"renameat2 loop %1"_s.arg(formatSeconds(loop)), formatRatio(window / loop), u"≤ 1.15×"_s,
          window <= 1.15 * loop ? u"yes"_s : u"no"_s },
        { u"3"_s, u"  same, longest wait for the event loop"_s, formatSeconds(longestGap), u"–"_s,
          u"–"_s, u"≤ 50 ms"_s, longestGap <= 0.050 ? u"yes"_s : u"no"_s },
    };
    // Without a rename program there is no row at all. The window's time is compared here, not the
    // engine's.
    if (hasPerlRename)
        rows.append({ u"3"_s, u"  same, against perl rename"_s, formatSeconds(window),
                      u"perl rename %1"_s.arg(formatSeconds(perl)), formatRatio(window / perl),
                      u"< 1×"_s, window < perl ? u"yes"_s : u"no"_s });
    return rows;
}
