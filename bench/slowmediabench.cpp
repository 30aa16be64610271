/*
 * Measures listing, filtering, renaming and copying on slow media, an exFAT mount through FUSE and
 * SFTP shares with and without added delay, each against a plain loop or an in-memory filter on
 * the same names. The media are mounted one after another, and each goes through the listing,
 * rename and copy measurements in turn. Besides times, the rows carry counts: system calls seen by
 * strace attached to this very process, and requests read from the log of sshfs. The counts come
 * from separate runs, so that tracing does not slow the timed ones.
 */
#include "rows.h"

#include "batch.h"
#include "fakeinputs.h"
#include "filelistbox.h"
#include "filepattern.h"
#include "folderlistbox.h"
#include "folderlisting.h"
#include "form1.h"
#include "medium.h"
#include "posixfileoperations.h"

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <map>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// 1,048,576 bytes; the copy row names the size as 1 MiB in its text.
constexpr qint64 copySize = 1 << 20;
constexpr int rounds = 3;

// The media table fills these fields by position, so a new one belongs at the end or needs every
// entry changed. The goals are multiples of the baseline's time: 1.6 allows 60 percent more. The
// files are listed and renamed, while the copies are a smaller set of larger files.
struct SlowMedium
{
    QString name; // as the media tests name it
    QString shown;
    int files;
    int copies;
    double renameGoal;
    double clickGoal;
    double copyGoal;
    int delayMs = 0; // each way, on the connection to an SFTP server
};

// The goal is a factor on the baseline. With 0.25 s against 0.10 s the ratio is 2.5, which meets a
// goal of 3 because 0.25 is no more than 0.30.
Row rowOf(const QString &what, double ours, const QString &baselineName, double baseline,
          double goal)
{
    return { u"11"_s,
             what,
             formatSeconds(ours),
             u"%1 %2"_s.arg(baselineName, formatSeconds(baseline)),
             formatRatio(ours / baseline),
             u"≤ %1×"_s.arg(goal),
             ours <= goal * baseline ? u"yes"_s : u"no"_s };
}

// Filled by position: folder, names, search text, replacement text, action. The f to g change
// matches the g names that the plain loops are given.
BatchRequest requestFor(const QByteArray &folder, const QList<QByteArray> &names,
                        BatchAction action)
{
    return { QFile::decodeName(folder), names, u"f"_s, u"g"_s, action };
}

// The calls of the given strace class that this process makes while `work`
// runs, counted by strace attached to it. Marks made before and after the
// work (look-ups of names that do not exist) tell when strace has caught up
// and where the work's calls begin and end.
int fileSystemCalls(const QString &calls, const std::function<void()> &work)
{
    // The marks lie in a temporary folder of their own, so their paths turn up in the log only
    // through the calls made here.
    QTemporaryDir dir;
    const QString log = dir.filePath(u"calls"_s);
    const QByteArray start = QFile::encodeName(dir.filePath(u"start"_s));
    const QByteArray end = QFile::encodeName(dir.filePath(u"end"_s));
    QProcess strace;
    // The %file class covers calls that take a path. Calls that work on a descriptor, such as
    // getdents64 or close, are missed unless the caller names them. With -f the other threads of
    // this process are traced too.
    strace.start(u"strace"_s,
                 { u"-f"_s, u"-qq"_s, u"-e"_s, u"trace=%file,"_s + calls, u"-o"_s, log, u"-p"_s,
                   QString::number(::getpid()) });
    // This tells only that strace was launched, not that it is attached yet, which is why the
    // start mark has to show up in the log first.
    if (!strace.waitForStarted())
        return -1;
    const auto logged = [&](const QByteArray &mark) {
        QFile file(log);
        return file.open(QIODevice::ReadOnly) && file.readAll().contains(mark);
    };
    const auto markAndWait = [&](const QByteArray &mark) {
        // The look-up is repeated because one made before strace is attached leaves no trace. The
        // pauses add up to at most 500 × 10 ms, or 5 seconds; after that the function goes on, and
        // a mark that is missing from the log makes the result -1.
        for (int i = 0; i < 500; ++i) {
            ::access(mark.constData(), F_OK);
            QThread::msleep(10);
            if (logged(mark))
                break;
        }
    };
    markAndWait(start);
    // From here on nothing but the work, until the end mark.
    const QByteArray begin = QFile::encodeName(dir.filePath(u"begin"_s));
    ::access(begin.constData(), F_OK);
    work();
    markAndWait(end);
    // Strace detaches and exits on this signal. Waiting for it means the log is complete before it
    // is read.
    strace.terminate();
    strace.waitForFinished();

    QFile made(log);
    if (!made.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray all = made.readAll();
    const qsizetype from = all.indexOf(begin);
    // The first end mark counts. Later ones, and the opening of the log to look for them, come
    // after the work and are cut off with the rest.
    const qsizetype to = all.indexOf(end);
    if (from < 0 || to < 0)
        return -1;
    int count = 0;
    // The text starts inside the line of the begin mark, so the first piece is the rest of that
    // line and is dropped.
    for (const QByteArray &line : all.mid(from, to - from).split('\n').mid(1)) {
        // A call interrupted by another thread's call takes two lines, an unfinished one and a
        // resumed one. Skipping the second counts it once.
        if (line.isEmpty() || line.contains("resumed>"))
            continue;
        ++count;
    }
    // The cut runs up to the path in the end mark, so the start of that line was counted as a
    // call. Work that makes two calls gives 3 - 1 = 2, and work that makes none gives 0.
    return count - 1; // the line of the end mark
}

QList<Row> mediumListingRows(const BenchFolder &folder, const SlowMedium &medium)
{
    Form1 form(std::make_shared<PosixFileOperations>());
    form.show();
    FolderListing *list = form.findChild<FileListBox *>(u"File1"_s)->listing();
    auto *pattern = form.findChild<QLineEdit *>(u"Text1(2)"_s);
    const QString parent = QFile::decodeName(folder.path() + "/..");

    const std::vector<double> listing = interleavedMedians(
            rounds,
            { { [&] { readdirSeconds(folder.path(), 1); } },
              { [&] { openAndWait(form, folder.qpath()); }, [&] { openAndWait(form, parent); } } });
    // An incomplete listing would make the time above meaningless and would spoil the comparison
    // with the in-memory filter below.
    if (list->count() != medium.files)
        qFatal("File1 listed %lld files", qlonglong(list->count()));

    // One keystroke against filtering the same names in memory.
    QList<QString> names;
    // Decoded before the timing starts, so the baseline pays for matching alone.
    for (qsizetype i = 0; i < list->count(); ++i)
        names.append(QFile::decodeName(list->fileName(i)));
    const FilePattern txt = *FilePattern::parse(u"*.txt"_s);
    pattern->setFocus();
    pattern->selectAll();
    QTest::keyClicks(pattern, u"*.tx"_s);
    const std::vector<double> typing
            = interleavedMedians(rounds * 3,
                                 { { [&] {
                                       qsizetype matched = 0;
                                       for (const QString &name : names)
                                           matched += txt.matches(name);
                                       // The check also puts the count to use, so the matching
                                       // loop has to be carried out.
                                       if (matched != medium.files)
                                           qFatal("the filter matched %lld", qlonglong(matched));
                                   } },
                                   { [&] {
                                        QTest::keyClick(pattern, Qt::Key_T);
                                        QCoreApplication::processEvents();
                                    },
                                     [&] { QTest::keyClick(pattern, Qt::Key_Backspace); } } });
    // Reading a directory works on a descriptor, so getdents64 is named in addition to the calls
    // on paths. Five pairs of keys make the ten keystrokes of the row's text, and events are
    // processed after each key so that work it posted falls between the marks.
    const int calls = fileSystemCalls(u"getdents64"_s, [&] {
        for (int i = 0; i < 5; ++i) {
            QTest::keyClick(pattern, Qt::Key_T);
            QCoreApplication::processEvents();
            QTest::keyClick(pattern, Qt::Key_Backspace);
            QCoreApplication::processEvents();
        }
    });

    Row keystroke = rowOf(u"  one keystroke in the pattern box, %1"_s.arg(medium.shown), typing[1],
                          u"in-memory filter"_s, typing[0], 3);
    // The verdict of rowOf is replaced: this row passes on the absence of file system calls,
    // whatever the ratio. A count of -1, when strace could not be used, fails it as well.
    keystroke.target = u"no file system call"_s;
    keystroke.met = calls == 0 ? u"yes"_s : u"no"_s;
    keystroke.what += u" (%1 file system calls in 10 keystrokes)"_s.arg(calls);
    return { rowOf(u"list %L1 files, %2: folder change until File1 is filled"_s.arg(medium.files)
                           .arg(medium.shown),
                   listing[1], u"readdir"_s, listing[0], 3),
             keystroke };
}

QList<Row> mediumRenameRows(const BenchFolder &folder, const SlowMedium &medium)
{
    const QList<QByteArray> fNames = folder.names();
    const QList<QByteArray> gNames = withFirstLetter(fNames, 'g');
    const auto back = [&] { plainRenameLoop(folder.path(), gNames, fNames); };
    PosixFileOperations operations;
    Form1 form(std::make_shared<PosixFileOperations>());
    form.show();
    QPushButton *renameButton = renameFToG(form);
    // Each route starts from the f names, which the second step of its pair restores. The window's
    // pair also reopens the folder, as its list would otherwise still be the one from before the
    // restoring loop.
    const std::vector<double> medians = interleavedMedians(
            rounds,
            { { [&] {
                   if (plainRenameLoop(folder.path(), fNames, gNames) != medium.files)
                       qFatal("the loop did not rename every file");
               },
                back },
              { [&] {
                   runBatch(requestFor(folder.path(), fNames, BatchAction::Rename), operations);
               },
                back },
              { [&] { clickAndWait(form, renameButton); },
                [&] {
                    back();
                    openAndWait(form, folder.qpath());
                } } });

    // What one batch asks of the medium, per file: calls on names, and the
    // closes that end a claim.
    back();
    // Only the engine is traced here, without the window, so the figure leaves out what listing
    // the folder asks for.
    const int calls = fileSystemCalls(u"close"_s, [&] {
        runBatch(requestFor(folder.path(), fNames, BatchAction::Rename), operations);
    });
    back();
    // 40,000 calls for 10,000 files make 4.00.
    const double perFile = double(calls) / medium.files;

    // Both rows are held against the same median of the plain loop, each with its own goal.
    return { rowOf(u"  rename %L1 files through the engine, %2 (%3 file system calls per file)"_s
                           .arg(medium.files)
                           .arg(medium.shown, QString::number(perFile, 'f', 2)),
                   medians[1], u"renameat loop"_s, medians[0], medium.renameGoal),
             rowOf(u"    same, whole Command1_Click through the window"_s, medians[2],
                   u"renameat loop"_s, medians[0], medium.clickGoal) };
}

// What sshfs asked of the server while `work` ran, one line per request in
// its log: how many, and how many of each kind.
QString serverRequests(const Medium &medium, const std::function<void()> &work, int &count)
{
    QFile log(QFile::decodeName(medium.clientLog()));
    // Stays -1 if the log cannot be opened, and the work is then not run at all. The caller can
    // tell this from 0, which means that no request was logged.
    count = -1;
    if (!log.open(QIODevice::ReadOnly))
        return {};
    // Skips what earlier work logged, so the read below returns only lines added from here on.
    log.seek(log.size());
    work();
    QThread::msleep(200); // what sshfs still writes of the last requests
    std::map<QByteArray, int> kinds;
    count = 0;
    for (const QByteArray &line : log.readAll().split('\n')) {
        // "[00123] OPEN" and the like; the answers are indented.
        if (!line.startsWith(QByteArrayView("[")) || line.indexOf("] ") != 6)
            continue;
        // In "[00123] OPEN" the bracket closes at index 6 and the kind starts at index 8, running
        // to the next space.
        ++kinds[line.mid(8).split(' ').first()];
        ++count;
    }
    // The map is sorted by kind, so the texts for the engine and the loop list their kinds in the
    // same order and are easy to compare.
    QStringList each;
    for (const auto &[kind, n] : kinds)
        each.append(u"%1 %2"_s.arg(n).arg(QString::fromLatin1(kind)));
    return each.join(u", "_s);
}

QList<Row> mediumCopyRows(const Medium &slow, const SlowMedium &medium)
{
    const BenchFolder folder(slow.folder(), medium.copies, "f", copySize);
    const QList<QByteArray> fNames = folder.names();
    const QList<QByteArray> gNames = withFirstLetter(fNames, 'g');
    // The copies have to be gone before each run, or the next one would find its target names
    // taken.
    const auto remove = [&] { removeAll(folder.path(), gNames); };
    PosixFileOperations operations;
    UnflushedCopies unflushed;
    const BatchRequest request = requestFor(folder.path(), fNames, BatchAction::Copy);
    const std::vector<double> medians
            = interleavedMedians(rounds,
                                 { { [&] { copyLoop(folder.path(), fNames, gNames); }, remove },
                                   { [&] { runBatch(request, operations); }, remove },
                                   { [&] { runBatch(request, unflushed); }, remove } });
    // The last timed run left its copies behind, and the counted run below needs free names too.
    remove();
    // What the flush before each name costs here, shown apart.
    Row row = rowOf(u"  copy %1 files of 1 MiB through the engine, %2 (without the flush: %3, %4)"_s
                            .arg(medium.copies)
                            .arg(medium.shown, formatSeconds(medians[2]),
                                 formatRatio(medians[2] / medians[0])),
                    medians[1], u"copy_file_range/read-write loop"_s, medians[0], medium.copyGoal);
    // Server requests per copy, against the loop's.
    int ours = 0, loop = 0;
    const QString oursKinds = serverRequests(
            slow,
            [&] { runBatch(requestFor(folder.path(), fNames, BatchAction::Copy), operations); },
            ours);
    remove();
    const QString loopKinds = serverRequests(
            slow, [&] { copyLoop(folder.path(), fNames, gNames); }, loop);
    remove();
    // Both counts have to be positive. With no log or no logged requests the row keeps its times
    // and says nothing about the server.
    if (ours > 0 && loop > 0) {
        // 85 requests for 10 copies make 8.5.
        row.what += u" (%1 server requests per copy, the loop %2)"_s
                            .arg(double(ours) / medium.copies, 0, 'f', 1)
                            .arg(double(loop) / medium.copies, 0, 'f', 1);
        std::fprintf(stderr, "requests of %d copies: %s\nthe loop's: %s\n", medium.copies,
                     qPrintable(oursKinds), qPrintable(loopKinds));
    }
    return { row };
}

} // namespace

QList<Row> slowMediaRows(const QStringList &chosen)
{
    // A delay of 5 ms each way makes a round trip of at least 10 ms, so 1,000 requests sent one
    // after another wait 10 seconds in all.
    const SlowMedium media[] = {
        { u"exfat-fuse"_s, u"exfat-fuse"_s, 10000, 40, 1.6, 1.7, 1.1 },
        { u"sftp-ext4"_s, u"sftp-ext4"_s, 10000, 40, 2.1, 2.1, 1.1 },
        // Each request waits for its answer: fewer files keep the run short.
        { u"sftp-ext4"_s, u"sftp-ext4 with 5 ms each way"_s, 1000, 10, 2.1, 2.1, 1.3, 5 },
    };
    QList<Row> rows;
    for (const SlowMedium &each : media) {
        // Media named on the command line run alone: exfat-fuse, sftp-ext4,
        // sftp-latency.
        const QString key = each.delayMs > 0 ? u"sftp-latency"_s : each.name;
        if (!chosen.isEmpty() && !chosen.contains(key))
            continue;
        if (each.delayMs > 0) {
            // These settings have to be in place before the medium is made and are removed right
            // after, so the delay does not carry over to another medium.
            qputenv("VELNIX_SSH_PROXY_COMMAND",
                    QByteArray(VELNIX_DELAY_RELAY) + ' ' + QByteArray::number(each.delayMs)
                            + " %h %p");
            qputenv("VELNIX_SSHFS_DEBUG", "1");
        }
        const Medium medium(each.name, Medium::Roomy);
        qunsetenv("VELNIX_SSH_PROXY_COMMAND");
        qunsetenv("VELNIX_SSHFS_DEBUG");
        // A medium that cannot be set up gets one row with the reason and dashes for the figures,
        // and the others still run.
        if (!medium.isReady()) {
            rows.append({ u"11"_s,
                          u"%1: not measured, %2"_s.arg(each.shown,
                                                        QString::fromStdString(medium.failure())),
                          u"–"_s, u"–"_s, u"–"_s, u"–"_s, u"–"_s });
            continue;
        }
        {
            // This folder lives only for the listing and rename rows; the block ends it before the
            // copies are made in a folder of their own.
            const BenchFolder folder(medium.folder(), each.files);
            rows += mediumListingRows(folder, each);
            rows += mediumRenameRows(folder, each);
        }
        rows += mediumCopyRows(medium, each);
    }
    return rows;
}
