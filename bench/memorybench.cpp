/*
 * Compares the memory that the program and a stock Qt model need for a large listing. A process's
 * peak resident size never falls again, so each figure comes from a fresh child process, which
 * prints its peak as the only output for the parent to parse. The peak for an empty folder is
 * subtracted, which leaves the cost of the files.
 */
#include "rows.h"

#include "form1.h"
#include "posixfileoperations.h"

#include <QApplication>
#include <QDir>
#include <QProcess>

#include <cstdio>

using namespace Qt::StringLiterals;

int memoryChild(const QString &kind, const QString &folder)
{
    if (kind == u"ours"_s) {
        // The program opens on its working folder.
        QDir::setCurrent(folder);
        Form1 form(std::make_shared<PosixFileOperations>());
        form.show();
        QCoreApplication::processEvents();
        std::printf("%ld\n", peakResidentKiB());
        return 0;
    }
    // QDir counts "." and ".." too, which the model does not list: an empty folder gives 2 - 2 = 0
    // and the wait ends at once.
    loadWithStockModel(folder, int(QDir(folder).count()) - 2);
    std::printf("%ld\n", peakResidentKiB());
    return 0;
}

QList<Row> memoryRows(const QByteArray &root, const QString &self)
{
    const BenchFolder empty(root, 0);
    const BenchFolder full(root, 100000);
    const auto peak = [&](const QString &kind, const BenchFolder &folder) {
        QProcess child;
        child.start(self, { u"--memory-child"_s, kind, folder.qpath() });
        child.waitForFinished(-1);
        return child.readAllStandardOutput().trimmed().toLong();
    };
    // KiB to MiB: peaks of 60,000 and 39,520 KiB differ by 20,480, which makes 20.0.
    const double ours = double(peak(u"ours"_s, full) - peak(u"ours"_s, empty)) / 1024;
    const double stock = double(peak(u"stock"_s, full) - peak(u"stock"_s, empty)) / 1024;
    return { { u"5"_s, u"memory with 100,000 files listed, less an empty folder"_s,
               u"%1 MB"_s.arg(ours, 0, 'f', 1), u"stock model %1 MB"_s.arg(stock, 0, 'f', 1),
               formatRatio(ours / stock), u"≤ 40 MB"_s, ours <= 40 ? u"yes"_s : u"no"_s } };
}
