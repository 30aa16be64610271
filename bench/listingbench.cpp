/*
 * Measures how long Form1 takes to fill File1 with a large folder and to refilter it after a
 * keystroke, and turns the medians into result rows. Bare readdir is the yardstick for both, and a
 * stock Qt model and view for the listing alone. The step that prepares a run, a folder change or
 * a Backspace, is kept apart from the timed one. The typing part works on the folder that the
 * listing part left open.
 */
#include "rows.h"

#include "filelistbox.h"
#include "folderlistbox.h"
#include "folderlisting.h"
#include "form1.h"
#include "posixfileoperations.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QListView>
#include <QTest>

#include <dirent.h>

using namespace Qt::StringLiterals;

namespace {

// The row texts spell this number out as 100,000, so they have to change with it.
constexpr int files = 100000;

} // namespace

void loadWithStockModel(const QString &folder, int expectedRows)
{
    QFileSystemModel model;
    QListView view;
    view.setModel(&model);
    view.show();
    const QModelIndex root = model.setRootPath(folder);
    view.setRootIndex(root);
    QElapsedTimer timeout;
    timeout.start();
    // QFileSystemModel reads folders in a thread of its own and hands the rows over through the
    // event loop, so the count grows only while events are processed. After 300,000 ms the wait
    // ends even if rows are still due.
    while (model.rowCount(root) < expectedRows && timeout.elapsed() < 300000) {
        if (model.canFetchMore(root))
            model.fetchMore(root);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
}

double readdirSeconds(const QByteArray &folder, int runs)
{
    return medianSeconds(runs, [&] {
        DIR *dir = ::opendir(folder.constData());
        size_t seen = 0;
        while (const dirent *entry = ::readdir(dir))
            seen += entry->d_name[0];
        ::closedir(dir);
        // Using the sum keeps the loop from being optimised away. A folder with nothing but "."
        // and ".." still gives 92 (46 + 46).
        if (seen == 0)
            std::abort();
    });
}

QList<Row> listingRows(const QByteArray &root, const QString &where)
{
    const BenchFolder folder(root, files);

    Form1 form(std::make_shared<PosixFileOperations>());
    form.show();
    FolderListing *list = form.findChild<FileListBox *>(u"File1"_s)->listing();
    auto *pattern = form.findChild<QLineEdit *>(u"Text1(2)"_s);
    const QString parent = QFile::decodeName(root);

    // The seconds that readdirSeconds returns are dropped here, as interleavedMedians does the
    // timing. Going to the parent first makes each timed open a real change of folder.
    const std::vector<double> listing = interleavedMedians(
            7,
            { { [&] { readdirSeconds(folder.path(), 1); } },
              { [&] { openAndWait(form, folder.qpath()); }, [&] { openAndWait(form, parent); } } });
    const double bare = listing[0], ours = listing[1];
    if (list->count() != files)
        qFatal("File1 listed %lld files", qlonglong(list->count()));

    const double stock = medianSeconds(3, [&] { loadWithStockModel(folder.qpath(), files); });

    // One keystroke: "*.tx" becomes "*.txt", which every file matches.
    pattern->setFocus();
    pattern->selectAll();
    QTest::keyClicks(pattern, u"*.txt"_s);
    const std::vector<double> typing
            = interleavedMedians(7,
                                 { { [&] { readdirSeconds(folder.path(), 1); } },
                                   { [&] {
                                        QTest::keyClick(pattern, Qt::Key_T);
                                        // Work that the key press only posted, such as a repaint,
                                        // counts only if it runs inside the timed step.
                                        QCoreApplication::processEvents();
                                    },
                                     [&] { QTest::keyClick(pattern, Qt::Key_Backspace); } } });
    const double keystroke = typing[1];
    if (list->count() != files)
        qFatal("the pattern left %lld files", qlonglong(list->count()));

    return {
        { u"1"_s, u"list 100,000 files, %1: folder change until File1 is filled"_s.arg(where),
          formatSeconds(ours), u"readdir %1"_s.arg(formatSeconds(bare)), formatRatio(ours / bare),
          u"≤ 5×"_s, ours <= 5 * bare ? u"yes"_s : u"no"_s },
        { u"1"_s, u"  same, against QFileSystemModel + QListView"_s, formatSeconds(ours),
          u"stock %1"_s.arg(formatSeconds(stock)), formatRatio(ours / stock),
          u"≤ 0.05× (20× faster)"_s, ours * 20 <= stock ? u"yes"_s : u"no"_s },
        { u"2"_s, u"one keystroke in the pattern box, 100,000 files, %1"_s.arg(where),
          formatSeconds(keystroke), u"readdir %1"_s.arg(formatSeconds(typing[0])),
          formatRatio(keystroke / typing[0]), u"≤ 3×"_s,
          keystroke <= 3 * typing[0] ? u"yes"_s : u"no"_s },
    };
}
