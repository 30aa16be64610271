// Prints a table of the program's speed and memory against the system's
// limit and the tools a user would use instead, measured in the same run.

#include "rows.h"

#include <QApplication>
#include <QFile>
#include <QSysInfo>
#include <QThread>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

// Takes the text after the colon on the first "model name" line, so further cores' lines are never
// looked at. A system without that file, or with a file that has no such line, gets the fallback
// text.
QString processorName()
{
    QFile cpuInfo(u"/proc/cpuinfo"_s);
    if (cpuInfo.open(QIODevice::ReadOnly))
        for (const QByteArray &line : cpuInfo.readAll().split('\n'))
            if (line.startsWith("model name"))
                return QString::fromUtf8(line.mid(line.indexOf(':') + 1).trimmed());
    return u"unknown processor"_s;
}

// Flushes after each row, so that finished rows show at once even when the output goes to a pipe
// or file and the next group runs for a long time.
void print(const QList<Row> &rows)
{
    for (const Row &row : rows) {
        std::printf("| %s | %s | %s | %s | %s | %s | %s |\n", qPrintable(row.id),
                    qPrintable(row.what), qPrintable(row.ours), qPrintable(row.baseline),
                    qPrintable(row.ratio), qPrintable(row.target), qPrintable(row.met));
        std::fflush(stdout);
    }
}

} // namespace

int main(int argc, char *argv[])
{
    // Has to come before QApplication is constructed, since the constructor picks the platform
    // plugin. A value set by the user wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    // Four arguments are the program name, the flag and its two values. Leaving here keeps the
    // machine line and the table heading out of this process's output.
    if (arguments.size() == 4 && arguments[1] == u"--memory-child"_s)
        return memoryChild(arguments[2], arguments[3]);

    const FixtureRoots roots = fixtureRoots();
    std::printf("Machine: %s, %d cores, %s %s; tmpfs %s, disk %s\n\n", qPrintable(processorName()),
                QThread::idealThreadCount(), qPrintable(QSysInfo::kernelType()),
                qPrintable(QSysInfo::kernelVersion()),
                roots.tmpfs.isEmpty() ? "none" : roots.tmpfs.constData(), roots.disk.constData());
    std::printf("| # | what | ours (median) | baseline (median) | ratio | target | met |\n");
    std::printf("|---|---|---|---|---|---|---|\n");

    // Groups named on the command line run alone: listing rename copy history
    // preview memory growth slow-media, or of slow-media one medium: exfat-fuse
    // sftp-ext4 sftp-latency.
    const QStringList chosen = arguments.mid(1);
    // An empty list wants everything. A name that matches no group selects nothing and is passed
    // over silently.
    const auto wanted
            = [&](const QString &group) { return chosen.isEmpty() || chosen.contains(group); };
    // Without a tmpfs the fast run takes place on the disk folder and is labelled so. The loop
    // below then skips its second call, so the disk is not measured twice.
    const QByteArray fast = roots.tmpfs.isEmpty() ? roots.disk : roots.tmpfs;
    const QString fastName = roots.tmpfs.isEmpty() ? u"disk"_s : u"tmpfs"_s;
    using RowsOn = QList<Row> (*)(const QByteArray &, const QString &);
    const std::pair<QString, RowsOn> groups[] = { { u"listing"_s, listingRows },
                                                  { u"rename"_s, renameRows },
                                                  { u"copy"_s, copyRows },
                                                  { u"history"_s, historyRows },
                                                  { u"preview"_s, previewRows } };
    for (const auto &[group, rows] : groups) {
        if (!wanted(group))
            continue;
        print(rows(fast, fastName));
        if (!roots.tmpfs.isEmpty())
            print(rows(roots.disk, u"disk"_s));
    }
    // Belongs to the "copy" group but stands outside the loop, because it takes no folder and so
    // must not run once per root.
    if (wanted(u"copy"_s))
        print(flushRows());
    if (wanted(u"memory"_s))
        print(memoryRows(fast, QCoreApplication::applicationFilePath()));
    if (wanted(u"growth"_s))
        print(growthRows(fast));
    const QStringList slowMedia = { u"exfat-fuse"_s, u"sftp-ext4"_s, u"sftp-latency"_s };
    // With "sftp-ext4" alone, "slow-media" is not wanted but this list is not empty, so just that
    // medium is passed on. With "slow-media" alone or no arguments the list stays empty and the
    // call is still made.
    QStringList chosenMedia;
    for (const QString &each : chosen)
        if (slowMedia.contains(each))
            chosenMedia.append(each);
    if (wanted(u"slow-media"_s) || !chosenMedia.isEmpty())
        print(slowMediaRows(chosenMedia));
    return 0;
}
