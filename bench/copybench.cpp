#include "rows.h"

#include "batchcommand.h"
#include "fakeinputs.h"
#include "posixfileoperations.h"

#include <QProcess>
#include <QStandardPaths>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

constexpr int files = 2000;
constexpr qint64 fileSize = 256 * 1024;

// The floor for large copies: each written in place under its final name,
// with nothing hidden, named later or checked.
void copyInPlace(const QByteArray &folder, const QList<QByteArray> &from,
                 const QList<QByteArray> &to)
{
    const int dir = ::open(folder.constData(), O_PATH | O_DIRECTORY);
    for (qsizetype i = 0; i < from.size(); ++i) {
        const int in = ::openat(dir, from[i].constData(), O_RDONLY);
        const int out = ::openat(dir, to[i].constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        while (::copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0) > 0) { }
        ::close(in);
        ::close(out);
    }
    ::close(dir);
}

// What a durable copy cannot do without: the medium holding the data, here
// all of it waited for at once.
void flushMedium(const QByteArray &folder)
{
    const int dir = ::open(folder.constData(), O_RDONLY | O_DIRECTORY);
    ::syncfs(dir);
    ::close(dir);
}

} // namespace

QList<Row> copyRows(const QByteArray &root, const QString &where)
{
    const BenchFolder folder(root, files, "f", fileSize);
    const QList<QByteArray> sources = folder.names();
    const QList<QByteArray> copies = withFirstLetter(sources, 'g');
    const auto removeCopies = [&] { removeAll(folder.path(), copies); };
    // On a disk, the copies must reach the medium before they are named:
    // the loop's copies are flushed at its end. tmpfs keeps nothing anyway.
    const bool durable = where != u"tmpfs"_s;
    const double goal = durable ? 1.3 : 1.2;

    // cp cannot give each copy a new name in one run: it copies the same
    // files, with mode and times, into a folder beside them.
    const QByteArray target = folder.path() + "-cp";
    QStringList arguments = { u"-p"_s, u"--reflink=auto"_s, u"--"_s };
    for (const QByteArray &name : sources)
        arguments.append(QFile::decodeName(folder.path() + '/' + name));
    arguments.append(QFile::decodeName(target));

    PosixFileOperations operations;
    const std::vector<double> medians
            = interleavedMedians(5,
                                 { { [&] {
                                        copyLoop(folder.path(), sources, copies);
                                        if (durable)
                                            flushMedium(folder.path());
                                    },
                                     removeCopies },
                                   { [&] {
                                        FixedListing listing(sources);
                                        runBatchCommand(1, listing, FixedFolder(folder.qpath()),
                                                        FixedTexts(u"f"_s, u"g"_s), operations);
                                    },
                                     removeCopies },
                                   { [&] { QProcess::execute(u"cp"_s, arguments); },
                                     [&] {
                                         removeTree(target);
                                         ::mkdir(target.constData(), 0755);
                                     } } });
    const double loop = medians[0], ours = medians[1], cp = medians[2];
    removeCopies();
    removeTree(target);

    // Large files, where writing unseen and naming the copy when complete
    // must cost next to nothing.
    double largeLoop = 0, largeOurs = 0;
    {
        const BenchFolder large(root, 4, "f", 32 << 20);
        const QList<QByteArray> from = large.names();
        const QList<QByteArray> to = withFirstLetter(from, 'g');
        const auto removeLarge = [&] { removeAll(large.path(), to); };
        const std::vector<double> largeMedians
                = interleavedMedians(5,
                                     { { [&] {
                                            copyInPlace(large.path(), from, to);
                                            if (durable)
                                                flushMedium(large.path());
                                        },
                                         removeLarge },
                                       { [&] {
                                            FixedListing listing(from);
                                            runBatchCommand(1, listing, FixedFolder(large.qpath()),
                                                            FixedTexts(u"f"_s, u"g"_s), operations);
                                        },
                                         removeLarge } });
        largeLoop = largeMedians[0];
        largeOurs = largeMedians[1];
        removeLarge();
    }

    const QString flushed = durable ? u", then one syncfs,"_s : QString();
    const QString goalText = u"≤ %1×"_s.arg(goal);
    return {
        { u"4"_s, u"copy 4 files of 32 MiB, %1"_s.arg(where), formatSeconds(largeOurs),
          u"bare copy_file_range loop writing in place%1 %2"_s.arg(flushed,
                                                                   formatSeconds(largeLoop)),
          formatRatio(largeOurs / largeLoop), goalText,
          largeOurs <= goal * largeLoop ? u"yes"_s : u"no"_s },
        { u"4"_s, u"copy 2,000 files of 256 KiB, %1"_s.arg(where), formatSeconds(ours),
          u"copy_file_range loop%1 %2"_s.arg(flushed, formatSeconds(loop)),
          formatRatio(ours / loop), goalText, ours <= goal * loop ? u"yes"_s : u"no"_s },
        { u"4"_s, u"  same, against cp -p"_s, formatSeconds(ours),
          u"cp %1"_s.arg(formatSeconds(cp)), formatRatio(ours / cp), u"-"_s, u"-"_s },
    };
}
