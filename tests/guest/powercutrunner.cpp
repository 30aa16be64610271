// The program's part in the power-cut test (tools/guest-powercut), as
// separate processes:
//   powercutrunner batch DEVICE JOURNALS FOLDER rename|copy SEARCH REPLACEMENT
//     runs one batch as the window's button would, on a folder whose disk
//     is logged by the device mapper target DEVICE; each state of its journal
//     is kept as JOURNALS/N (the journal's name, a newline and its content;
//     empty for no journal) and marked "journal-N" in the write log, so that
//     each replayed point can be checked with the journal it had. With
//     VELNIX_UNFLUSHED_COPIES set, copies get their names without being
//     flushed first: a fault that the test must catch. One line per file:
//     the action, its fate, its name, its new name and an error.
//     The marks name the kept state by its path.
//   powercutrunner check FOLDER BEFORE RESULTS
//     opens the folder as the window does when it shows it (what batches
//     cut short left is put right), then checks it. BEFORE lists
//     "HASH  NAME" of every file before the batches (as sha256sum prints),
//     RESULTS the batches' lines. Prints what it finds wrong, and then one
//     line "checked FILES faults FAULTS doubles DOUBLES".

#include "batch.h"
#include "batchrequest.h"
#include "folderfixture.h"
#include "leftovers.h"
#include "posixfileoperations.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QSet>

#include <cstdio>

namespace {

class MarkedJournals : public PosixFileOperations
{
public:
    MarkedJournals(QByteArray device, QByteArray versions)
        : m_device(std::move(device)), m_versions(std::move(versions))
    {
    }

    int createJournal(QByteArray &name) override
    {
        const int file = PosixFileOperations::createJournal(name);
        if (file >= 0)
            m_name = name;
        return file;
    }
    int writeJournal(int journal, const QByteArray &content) override
    {
        const int error = PosixFileOperations::writeJournal(journal, content);
        if (!error)
            keep(m_name + '\n' + content);
        return error;
    }
    int removeJournal(const QByteArray &name) override
    {
        const int error = PosixFileOperations::removeJournal(name);
        if (!error && name == m_name)
            keep({});
        return error;
    }
    int flushFile(int file) override
    {
        if (qEnvironmentVariableIsSet("VELNIX_UNFLUSHED_COPIES"))
            return 0;
        return PosixFileOperations::flushFile(file);
    }

private:
    void keep(const QByteArray &journal)
    {
        const QByteArray number = QByteArray::number(m_kept++);
        FolderFixture::writeTo(m_versions, number, journal);
        const int status
                = QProcess::execute(QStringLiteral("dmsetup"),
                                    { QStringLiteral("message"), QString::fromUtf8(m_device),
                                      QStringLiteral("0"), QStringLiteral("mark"),
                                      QString::fromUtf8("journal-" + m_versions + '/' + number) });
        if (status != 0)
            qFatal("cannot mark the write log");
    }

    const QByteArray m_device;
    const QByteArray m_versions;
    QByteArray m_name;
    int m_kept = 0;
};

int runBatch(char *argv[])
{
    MarkedJournals operations(argv[2], argv[3]);
    BatchRequest request;
    request.folder = QFile::decodeName(argv[4]);
    const QByteArray action = argv[5];
    request.action = action == "copy" ? BatchAction::Copy : BatchAction::Rename;
    request.searchText = QString::fromUtf8(argv[6]);
    request.replacementText = QString::fromUtf8(argv[7]);
    for (const QByteArray &name : namesIn(argv[4]))
        if (!name.startsWith('.'))
            request.names.append(name);
    const BatchResult result = ::runBatch(request, operations, nullptr);
    for (qsizetype i = 0; i < request.names.size(); ++i)
        std::printf("%s %d %s %s %d\n", action.constData(), int(result.files[i].fate),
                    request.names[i].constData(), result.files[i].newName.constData(),
                    result.files[i].error);
    return result.folderError ? 1 : 0;
}

QByteArray hashOf(const QByteArray &path)
{
    QFile file(QFile::decodeName(path));
    if (!file.open(QIODevice::ReadOnly))
        return "unreadable";
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    return hash.result().toHex();
}

QList<QByteArray> linesOf(const char *path)
{
    QFile file(QFile::decodeName(path));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", path);
    QList<QByteArray> lines = file.readAll().split('\n');
    lines.removeAll({});
    return lines;
}

// Every file the batches had in hand is under a visible name, each copy is
// absent or whole, every other file is as it was. Where one content shows
// under two names of a file the batches renamed, both names point to it:
// that is the medium's doing (two directory entries for one file), counted
// apart.
int check(const char *folder, const char *beforePath, const char *resultsPath)
{
    QHash<QByteArray, QByteArray> before; // name -> hash
    for (const QByteArray &line : linesOf(beforePath))
        before.insert(line.mid(66), line.left(64)); // "HASH  NAME"
    QSet<QByteArray> inBatch;
    QHash<QByteArray, QByteArray> copies; // copy -> its source
    for (const QByteArray &line : linesOf(resultsPath)) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() != 5 || fields[1].toInt() == int(FileFate::Unchanged))
            continue;
        if (fields[0] == "copy")
            copies.insert(fields[3], fields[2]);
        else
            inBatch.insert(fields[2]);
    }

    QHash<QByteArray, QList<QByteArray>> visible; // hash -> names
    QHash<QByteArray, QByteArray> now; // name -> hash
    const QByteArray prefix = QByteArray(folder) + '/';
    for (const QByteArray &name : namesIn(folder)) {
        const QByteArray hash = hashOf(prefix + name);
        now.insert(name, hash);
        if (!name.startsWith('.') && !copies.contains(name))
            visible[hash].append(name);
    }

    int faults = 0;
    int doubles = 0;
    const auto fault = [&faults](const QByteArray &what) {
        std::printf("fault: %s\n", what.constData());
        ++faults;
    };
    for (auto file = before.cbegin(); file != before.cend(); ++file) {
        if (!inBatch.contains(file.key())) {
            if (now.value(file.key()) != file.value())
                fault("changed " + file.key());
            continue;
        }
        const QList<QByteArray> names = visible.value(file.value());
        if (names.isEmpty())
            fault("lost " + file.key());
        else if (names.size() > 1) {
            std::printf("double: %s\n", names.join(" & ").constData());
            ++doubles;
        }
    }
    for (auto copy = copies.cbegin(); copy != copies.cend(); ++copy)
        if (now.contains(copy.key()) && now.value(copy.key()) != before.value(copy.value()))
            fault("torn copy " + copy.key());
    std::printf("checked %lld faults %d doubles %d\n",
                static_cast<long long>(before.size() + copies.size()), faults, doubles);
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    const QByteArray action = argc > 1 ? argv[1] : "";
    if (action == "batch" && argc == 8)
        return runBatch(argv);
    if (action == "check" && argc == 5) {
        PosixFileOperations operations;
        putLeftoversRightIn(operations, argv[2]);
        return check(argv[2], argv[3], argv[4]);
    }
    std::fprintf(stderr,
                 "usage: %s batch DEVICE JOURNALS FOLDER rename|copy SEARCH REPLACEMENT\n"
                 "       %s check FOLDER BEFORE RESULTS\n",
                 argv[0], argv[0]);
    return 2;
}
