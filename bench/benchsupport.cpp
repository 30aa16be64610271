/*
 * Gives the benchmarks their clock, their folders of files, the bare system-call loops they
 * compare against, and the steps that drive the window. A benchmark typically makes a BenchFolder,
 * derives a second list of names with withFirstLetter, and hands both lists to a loop whose effect
 * an untimed set-up undoes before the next run. The loops pair the lists by index, so both must
 * have the same length and order. The window helpers block by running the event loop until the
 * form or its listing reports that it is done, so they need a running application object.
 */
#include "benchsupport.h"

#include "filelistbox.h"
#include "folderlistbox.h"
#include "folderlisting.h"
#include "form1.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>
#include <vector>

// Needs at least one run, since the median is read from the sorted times without a check for an
// empty list.
double medianSeconds(int runs, const std::function<void()> &measured,
                     const std::function<void()> &setUp)
{
    std::vector<double> seconds;
    for (int i = 0; i < runs; ++i) {
        // An empty std::function tests false; calling it would throw. The timer starts after the
        // set-up, which keeps that work out of the result.
        if (setUp)
            setUp();
        QElapsedTimer timer;
        timer.start();
        measured();
        seconds.push_back(double(timer.nsecsElapsed()) / 1e9);
    }
    std::sort(seconds.begin(), seconds.end());
    // For an even number of runs this is the upper of the two middle values: with 4 runs, index 2,
    // the third smallest.
    return seconds[seconds.size() / 2];
}

// Times are stored under the measurement's own index, not its turn, so the medians come back in
// the order the measurements were given. Callers rely on this when they read medians[0],
// medians[1] and so on. At least one round is needed.
std::vector<double> interleavedMedians(int rounds, const std::vector<Measured> &measurements)
{
    std::vector<std::vector<double>> seconds(measurements.size());
    for (int round = 0; round < rounds; ++round) {
        // Each round starts with another measurement, so that none always
        // comes first, after the others' clean-up.
        for (size_t turn = 0; turn < measurements.size(); ++turn) {
            // With three measurements, round 0 runs 0, 1, 2, round 1 runs 1, 2, 0 and round 2 runs
            // 2, 0, 1.
            const size_t i = (turn + size_t(round)) % measurements.size();
            if (measurements[i].setUp)
                measurements[i].setUp();
            QElapsedTimer timer;
            timer.start();
            measurements[i].measured();
            seconds[i].push_back(double(timer.nsecsElapsed()) / 1e9);
        }
    }
    std::vector<double> medians;
    for (std::vector<double> &runs : seconds) {
        std::sort(runs.begin(), runs.end());
        medians.push_back(runs[runs.size() / 2]);
    }
    return medians;
}

// Ends the whole program when the folder or a file cannot be made, so a constructed BenchFolder
// holds the full number of files and no measurement runs on a partial one.
BenchFolder::BenchFolder(const QByteArray &parent, int files, const QByteArray &prefix,
                         qint64 fileSize)
{
    // mkdtemp overwrites the six X characters in place, which is why the path is kept in a
    // writable array and copied to m_path afterwards.
    QByteArray templ = parent + "/velnix-bench-XXXXXX";
    if (!::mkdtemp(templ.data())) {
        std::perror("mkdtemp");
        std::exit(1);
    }
    m_path = templ;
    const QByteArray content(fileSize, 'x');
    char name[64];
    for (int i = 0; i < files; ++i) {
        // The slash is part of the name, so it can be appended to m_path directly: prefix "f" and
        // i = 1 give "/f000001.txt". The fixed six digits keep names equally long up to 999999.
        std::snprintf(name, sizeof name, "/%s%06d.txt", prefix.constData(), i);
        const int fd = ::open((m_path + name).constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        // Empty files skip the write; for others a short write counts as a failure.
        if (fd < 0 || (fileSize && ::write(fd, content.constData(), fileSize) != fileSize)) {
            std::perror("creating a bench file");
            std::exit(1);
        }
        ::close(fd);
    }
}

// Removes whatever the folder holds by now, including copies and renamed files that a measurement
// left behind.
BenchFolder::~BenchFolder()
{
    removeTree(m_path);
}

QString BenchFolder::qpath() const
{
    return QFile::decodeName(m_path);
}

// Skips names that begin with a dot, which covers "." and ".." as well as hidden files.
QList<QByteArray> BenchFolder::names() const
{
    QList<QByteArray> names;
    DIR *dir = ::opendir(m_path.constData());
    while (const dirent *entry = ::readdir(dir))
        if (entry->d_name[0] != '.')
            names.append(entry->d_name);
    ::closedir(dir);
    return names;
}

// Deletes depth first, since rmdir takes only an empty folder. A path that cannot be opened is
// ignored, so callers may clear a folder that does not exist yet.
void removeTree(const QByteArray &path)
{
    DIR *dir = ::opendir(path.constData());
    if (!dir)
        return;
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        const QByteArray full = path + '/' + name;
        struct stat st;
        // lstat does not follow symbolic links, so a link to a folder is itself unlinked and the
        // folder it points to keeps its contents.
        if (::lstat(full.constData(), &st) == 0 && S_ISDIR(st.st_mode))
            removeTree(full);
        else
            ::unlink(full.constData());
    }
    ::closedir(dir);
    ::rmdir(path.constData());
}

// Works on a copy of each name and keeps the order, so entry i of the result belongs to entry i of
// the input. Names must not be empty.
QList<QByteArray> withFirstLetter(const QList<QByteArray> &names, char letter)
{
    QList<QByteArray> result;
    for (QByteArray name : names) {
        name[0] = letter;
        result.append(name);
    }
    return result;
}

// The folder is resolved once and the names are taken relative to its descriptor. A missing source
// or an existing target makes that rename fail; it is left out of the count and the loop goes on.
qsizetype renameLoop(const QByteArray &folder, const QList<QByteArray> &from,
                     const QList<QByteArray> &to)
{
    const int fd = ::open(folder.constData(), O_PATH | O_DIRECTORY);
    qsizetype renamed = 0;
    for (qsizetype i = 0; i < from.size(); ++i)
        renamed += ::renameat2(fd, from[i].constData(), fd, to[i].constData(), RENAME_NOREPLACE)
                == 0;
    ::close(fd);
    return renamed;
}

// Unlike renameLoop, this replaces an existing target and counts it as renamed.
qsizetype plainRenameLoop(const QByteArray &folder, const QList<QByteArray> &from,
                          const QList<QByteArray> &to)
{
    const int fd = ::open(folder.constData(), O_PATH | O_DIRECTORY);
    qsizetype renamed = 0;
    for (qsizetype i = 0; i < from.size(); ++i)
        renamed += ::renameat(fd, from[i].constData(), fd, to[i].constData()) == 0;
    ::close(fd);
    return renamed;
}

void copyLoop(const QByteArray &folder, const QList<QByteArray> &from, const QList<QByteArray> &to)
{
    const int dir = ::open(folder.constData(), O_PATH | O_DIRECTORY);
    std::vector<char> buffer(1 << 20);
    for (qsizetype i = 0; i < from.size(); ++i) {
        const int in = ::openat(dir, from[i].constData(), O_RDONLY);
        const int out = ::openat(dir, to[i].constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        ssize_t copied;
        // Null offsets make the call use and advance the files' own positions, so repeating it
        // continues where it stopped. It asks for up to 1 GiB at a time and gets 0 at the end of
        // the source.
        while ((copied = ::copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0)) > 0) { }
        // After a failure the positions stand behind what was already copied, so read and write
        // carry on from there.
        if (copied < 0) {
            ssize_t got;
            while ((got = ::read(in, buffer.data(), buffer.size())) > 0)
                if (::write(out, buffer.data(), size_t(got)) != got)
                    qFatal("the copy loop could not write");
        }
        ::close(in);
        ::close(out);
    }
    ::close(dir);
}

void removeAll(const QByteArray &folder, const QList<QByteArray> &names)
{
    for (const QByteArray &name : names)
        ::unlink((folder + '/' + name).constData());
}

// A line such as "VmHWM:   51200 kB" loses its six-character label and yields 51200. The result is
// 0 when the value cannot be read.
long peakResidentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return 0;
}

FixtureRoots fixtureRoots()
{
    FixtureRoots roots;
    struct statfs fs;
    // The folder's existence is not enough: the file system type decides whether it really is a
    // tmpfs.
    if (::statfs("/dev/shm", &fs) == 0 && fs.f_type == 0x01021994 /* TMPFS_MAGIC */)
        roots.tmpfs = "/dev/shm";
    const QByteArray disk = qgetenv("VELNIX_BENCH_DISK");
    roots.disk = disk.isEmpty() ? QByteArray("/var/tmp") : disk;
    return roots;
}

// Picks the unit by size: 0.0123 becomes "12.3 ms" and 2.5 becomes "2.50 s". Below one microsecond
// four decimals are shown, because costs per file or character would otherwise round away: 2e-9
// becomes "0.0020 µs".
QString formatSeconds(double seconds)
{
    if (seconds < 1e-3)
        return QString::number(seconds * 1e6, 'f', seconds < 1e-6 ? 4 : 1) + QStringLiteral(" µs");
    if (seconds < 1)
        return QString::number(seconds * 1e3, 'f', 1) + QStringLiteral(" ms");
    return QString::number(seconds, 'f', 2) + QStringLiteral(" s");
}

QString formatRatio(double ratio)
{
    return QString::number(ratio, 'f', 2) + QStringLiteral("×");
}

// The signal is connected before the click so that it cannot be missed. quit() takes effect only
// while exec() runs, so batchFinished has to arrive after mouseClick has returned.
void clickAndWait(Form1 &form, QPushButton *button)
{
    // A folder opened just before is still being read: nothing is listed.
    waitForListing(*form.findChild<FileListBox *>(QStringLiteral("File1"))->listing());
    QEventLoop loop;
    QObject::connect(&form, &Form1::batchFinished, &loop, &QEventLoop::quit);
    QTest::mouseClick(button, Qt::LeftButton);
    loop.exec();
}

QPushButton *renameFToG(Form1 &form)
{
    form.findChild<QLineEdit *>(QStringLiteral("Text1(0)"))->setText(QStringLiteral("f"));
    form.findChild<QLineEdit *>(QStringLiteral("Text1(1)"))->setText(QStringLiteral("g"));
    return form.findChild<QPushButton *>(QStringLiteral("Command1(0)"));
}

// Sleeps until an event arrives instead of spinning, and returns at once when nothing is being
// read.
void waitForListing(const FolderListing &listing)
{
    while (listing.isReading())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// Waits in two stages: the listing is asked whether it is reading only after the folder box has
// finished opening.
void openAndWait(Form1 &form, const QString &folder)
{
    form.openFolder(folder);
    const auto *dir = form.findChild<FolderListBox *>(QStringLiteral("Dir1"));
    while (dir->isOpening())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    waitForListing(*form.findChild<FileListBox *>(QStringLiteral("File1"))->listing());
}
