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
//   powercutrunner open FOLDER
//     opens the folder as the window does when it shows it: what batches
//     cut short left is put right. It does so as the next boot of the
//     machine, as after a power cut: what the batches left is then what a
//     batch of an earlier boot left.
//   powercutrunner check FOLDER BEFORE RESULTS
//     opens the folder as above, then checks the folder and the trash at
//     the top of its mount. BEFORE lists "HASH  NAME" of every file before
//     the batches (as sha256sum prints), RESULTS the batches' lines. Prints
//     what it finds wrong, and then one line "checked FILES faults FAULTS
//     doubles DOUBLES".

#include "batch.h"
#include "batchrequest.h"
#include "folderfixture.h"
#include "leftovers.h"
#include "posixfileoperations.h"
#include "temporaryname.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QSet>

#include <cstdio>
#include <functional>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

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
    void startFlush(int file) override
    {
        if (!qEnvironmentVariableIsSet("VELNIX_UNFLUSHED_COPIES"))
            PosixFileOperations::startFlush(file);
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

// The machine as it comes up again after the power went: the same as the
// batches ran with, but for its boot, whose tag differs from theirs.
class NextBoot : public PosixFileOperations
{
public:
    QByteArray bootTag() override
    {
        QByteArray tag = PosixFileOperations::bootTag();
        if (tag.isEmpty())
            qFatal("this machine tells no boot apart: what another boot left cannot be checked");
        // The first hex digit with its top bit flipped.
        static const char digits[] = "0123456789abcdef";
        const int digit = QByteArray(1, tag[0]).toInt(nullptr, 16);
        tag[0] = digits[digit ^ 8];
        return tag;
    }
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

// Opens the folder as the window does, as the next boot, and tells what
// recovery did.
void openAsNextBoot(const char *folder)
{
    NextBoot operations;
    const LeftoversReport report = putLeftoversRightIn(operations, folder);
    std::printf("opened: %d put right, %lld awaiting the user's word, %lld under two names%s\n",
                report.putRight, static_cast<long long>(report.awaitingWord.size()),
                static_cast<long long>(report.underTwoNames.size()),
                report.folderBusy ? ", the folder busy" : "");
}

// The top folder of the folder's mount (empty where unknown), and the
// folder's path from there.
QByteArray topOfMount(const QByteArray &folder, QByteArray &inside)
{
    struct stat found;
    if (::lstat(folder.constData(), &found) != 0)
        return {};
    const dev_t device = found.st_dev;
    QByteArray top = folder;
    for (qsizetype slash = top.lastIndexOf('/'); slash > 0; slash = top.lastIndexOf('/')) {
        const QByteArray parent = top.left(slash);
        if (::lstat(parent.constData(), &found) != 0 || found.st_dev != device)
            break;
        top = parent;
    }
    inside = folder.mid(top.size() + 1);
    return top;
}

// Where a trash info file says its file was: its Path, decoded.
QByteArray trashedFrom(const QByteArray &infoPath)
{
    QFile file(QFile::decodeName(infoPath));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QList<QByteArray> lines = file.readAll().split('\n');
    if (lines.value(0) != "[Trash Info]")
        return {};
    for (const QByteArray &line : lines)
        if (line.startsWith("Path="))
            return QByteArray::fromPercentEncoding(line.mid(5));
    return {};
}

// What recovery moved into the medium's trash (.Trash-UID at the top of the
// folder's mount) is only what a batch cut short made: an unfinished copy
// (in any state), an empty probe, an empty claim on a new name. A file
// whose info file was lost (written to a medium not yet checked, fsck may
// empty it) is told of, as is an info file without its file. Gives the
// hash of each trashed file by the name it had in the folder, where known.
QHash<QByteArray, QByteArray> checkTrash(const QByteArray &folder, const QSet<QByteArray> &claims,
                                         const std::function<void(const QByteArray &)> &fault)
{
    QHash<QByteArray, QByteArray> trashed;
    QByteArray inside;
    const QByteArray top = topOfMount(folder, inside);
    if (top.isEmpty()) {
        fault("the folder's mount cannot be found");
        return trashed;
    }
    const QByteArray trash = top + "/.Trash-" + QByteArray::number(::geteuid());
    QSet<QByteArray> infos;
    for (const QByteArray &name : namesIn(trash + "/info"))
        infos.insert(name);
    for (const QByteArray &name : namesIn(trash + "/files")) {
        const QByteArray path = trash + "/files/" + name;
        const QByteArray from = trashedFrom(trash + "/info/" + name + ".trashinfo");
        infos.remove(name + ".trashinfo");
        struct stat found;
        if (::lstat(path.constData(), &found) != 0 || !S_ISREG(found.st_mode)) {
            fault("in the trash, not a file: " + name);
            continue;
        }
        const QByteArray hash = hashOf(path);
        if (from.isEmpty()) {
            std::printf("in the trash without its info: %s\n", name.constData());
            trashed.insert(name, hash);
            continue;
        }
        const QByteArray original = from.mid(inside.size() + 1);
        if (!from.startsWith(inside + '/') || original.contains('/')) {
            fault("in the trash from elsewhere: " + name + " from " + from);
            continue;
        }
        trashed.insert(original, hash);
        const std::optional<TemporaryName> hidden = TemporaryName::read(original);
        bool leftover = claims.contains(original) && found.st_size == 0;
        if (hidden)
            leftover = hidden->kind == LeftoverKind::Part
                    || (hidden->kind == LeftoverKind::Probe && found.st_size == 0);
        if (!leftover)
            fault("trashed " + original + " (" + QByteArray::number(qint64(found.st_size))
                  + " bytes)");
    }
    for (const QByteArray &info : std::as_const(infos))
        std::printf("in the trash's info without its file: %s\n", info.constData());
    return trashed;
}

// Where a content is whole in the trash, for a fault's message.
QByteArray inTheTrash(const QHash<QByteArray, QByteArray> &trashed, const QByteArray &hash)
{
    const QList<QByteArray> names = trashed.keys(hash);
    return names.isEmpty() ? QByteArray() : " (whole in the trash as " + names.join(" & ") + ")";
}

// Every file the batches had in hand is under a visible name, each copy is
// absent, whole, or (unnamed yet) in the trash, every other file is as it
// was. Where one content shows under two names of a file the batches
// renamed, both names point to it: that is the medium's doing (two
// directory entries for one file), counted apart. The folder was opened as
// the next boot: no hidden name of the batches is left in it, and what went
// to the trash is only what they left (checkTrash).
int check(const char *folder, const char *beforePath, const char *resultsPath)
{
    QHash<QByteArray, QByteArray> before; // name -> hash
    for (const QByteArray &line : linesOf(beforePath))
        before.insert(line.mid(66), line.left(64)); // "HASH  NAME"
    QSet<QByteArray> inBatch;
    QSet<QByteArray> claims; // new names, which a rename may have claimed
    QHash<QByteArray, QByteArray> copies; // copy -> its source
    for (const QByteArray &line : linesOf(resultsPath)) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() != 5 || fields[1].toInt() == int(FileFate::Unchanged))
            continue;
        if (fields[0] == "copy") {
            copies.insert(fields[3], fields[2]);
        } else {
            inBatch.insert(fields[2]);
            claims.insert(fields[3]);
        }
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
    const QHash<QByteArray, QByteArray> trashed = checkTrash(folder, claims, fault);
    for (auto file = before.cbegin(); file != before.cend(); ++file) {
        if (!inBatch.contains(file.key())) {
            if (now.value(file.key()) != file.value())
                fault("changed " + file.key());
            continue;
        }
        const QList<QByteArray> names = visible.value(file.value());
        if (names.isEmpty()) {
            fault("lost " + file.key() + inTheTrash(trashed, file.value()));
        } else if (names.size() > 1) {
            std::printf("double: %s\n", names.join(" & ").constData());
            ++doubles;
        }
    }
    for (auto copy = copies.cbegin(); copy != copies.cend(); ++copy) {
        const QByteArray whole = before.value(copy.value());
        if (now.contains(copy.key()) && now.value(copy.key()) != whole)
            fault("torn copy " + copy.key() + inTheTrash(trashed, whole));
    }
    for (auto name = now.cbegin(); name != now.cend(); ++name)
        if (TemporaryName::read(name.key()))
            fault("left behind " + name.key());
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
    if (action == "open" && argc == 3) {
        openAsNextBoot(argv[2]);
        return 0;
    }
    if (action == "check" && argc == 5) {
        openAsNextBoot(argv[2]);
        return check(argv[2], argv[3], argv[4]);
    }
    std::fprintf(stderr,
                 "usage: %s batch DEVICE JOURNALS FOLDER rename|copy SEARCH REPLACEMENT\n"
                 "       %s open FOLDER\n"
                 "       %s check FOLDER BEFORE RESULTS\n",
                 argv[0], argv[0], argv[0]);
    return 2;
}
