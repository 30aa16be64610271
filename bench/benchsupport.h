#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include "posixfileoperations.h"

#include <functional>
#include <vector>

// Seconds for one call of measured(), the median of several runs; setUp()
// runs before each, untimed.
double medianSeconds(int runs, const std::function<void()> &measured,
                     const std::function<void()> &setUp = {});

// A measurement: what is timed, and what runs untimed before it.
struct Measured
{
    std::function<void()> measured;
    std::function<void()> setUp = {};
};

// Medians of several measurements taken in turns, one run of each per round,
// so that all of them see the machine and the folder in the same state.
std::vector<double> interleavedMedians(int rounds, const std::vector<Measured> &measurements);

// The copies as they were written before each was flushed ahead of its
// name: the floor that the flush adds to.
class UnflushedCopies : public PosixFileOperations
{
public:
    int flushFile(int) override { return 0; }
};

// A folder of files made for a measurement and removed afterwards.
class BenchFolder
{
public:
    // files named prefix000000.txt ..., each of fileSize bytes.
    BenchFolder(const QByteArray &parent, int files, const QByteArray &prefix = "f",
                qint64 fileSize = 0);
    ~BenchFolder();
    BenchFolder(const BenchFolder &) = delete;
    BenchFolder &operator=(const BenchFolder &) = delete;

    const QByteArray &path() const { return m_path; }
    QString qpath() const;
    // The names in the folder now, in no order.
    QList<QByteArray> names() const;

private:
    QByteArray m_path;
};

void removeTree(const QByteArray &path);

// The names with their first letter replaced: "f000001.txt" -> "g000001.txt".
QList<QByteArray> withFirstLetter(const QList<QByteArray> &names, char letter);

// The floor for renaming: one renameat2 per file, names made beforehand.
// Returns how many were renamed.
qsizetype renameLoop(const QByteArray &folder, const QList<QByteArray> &from,
                     const QList<QByteArray> &to);

// The floor for renaming where the medium has no no-replace rename: one
// renameat per file. Returns how many were renamed.
qsizetype plainRenameLoop(const QByteArray &folder, const QList<QByteArray> &from,
                          const QList<QByteArray> &to);

// The floor for copying: create each copy exclusively and fill it with
// copy_file_range, or with read and write where the medium has no
// copy_file_range.
void copyLoop(const QByteArray &folder, const QList<QByteArray> &from, const QList<QByteArray> &to);

void removeAll(const QByteArray &folder, const QList<QByteArray> &names);

class Form1;
class FolderListing;
class QPushButton;
// Returns once the listing shows the folder it was last told to read.
void waitForListing(const FolderListing &listing);
// Opens the folder in the window and returns once File1 lists it.
void openAndWait(Form1 &form, const QString &folder);
// Clicks the button and returns once the batch it started is over and the
// list shows the folder afresh.
void clickAndWait(Form1 &form, QPushButton *button);
// Types "f" and "g" into the window's search and replacement boxes and
// returns its rename button.
QPushButton *renameFToG(Form1 &form);

// Peak resident size of this process in KiB.
long peakResidentKiB();

// Where fixtures go: a tmpfs folder and a disk folder.
struct FixtureRoots
{
    QByteArray tmpfs; // empty when there is none
    QByteArray disk;
};
FixtureRoots fixtureRoots();

// One line of the result table.
struct Row
{
    QString id;
    QString what;
    QString ours;
    QString baseline;
    QString ratio;
    QString target;
    QString met; // "yes", "no" or "-"
};

QString formatSeconds(double seconds);
QString formatRatio(double ratio);
