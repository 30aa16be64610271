#include "safecopy.h"

#include "batchjournal.h"
#include "batchprogress.h"
#include "saferename.h"

#include <cerrno>

namespace {

// Closes an open file when it goes, where nobody needs the answer.
class OpenFile
{
public:
    OpenFile(FileOperations &operations, int file) : m_operations(operations), m_file(file) { }
    ~OpenFile()
    {
        if (m_file >= 0)
            m_operations.closeFile(m_file); // read side or abandoned copy
    }
    OpenFile(const OpenFile &) = delete;
    OpenFile &operator=(const OpenFile &) = delete;

    int get() const { return m_file; }
    // Closes now and tells what the medium said.
    int close()
    {
        const int error = m_operations.closeFile(m_file);
        m_file = -1;
        return error;
    }

private:
    FileOperations &m_operations;
    int m_file;
};

// Filled and on the medium: a copy gets its name only after this, since
// the medium may otherwise write the name before the data, and a power cut
// in between would leave a named copy without its content.
int fill(FileOperations &operations, int in, int out, const struct stat &source,
         const CopyProgress &progress)
{
    if (const int error = operations.copyContent(in, out, progress))
        return error;
    // A medium that keeps no times still gets the copy.
    operations.copyTimes(out, source);
    return operations.flushFile(out);
}

// An unnamed file only gets a name once it is complete; a crash before
// that leaves nothing at all.
int copyThroughUnnamedFile(FileOperations &operations, int folder, int in, int unnamed,
                           const struct stat &source, const QByteArray &to,
                           const CopyProgress &progress)
{
    OpenFile out(operations, unnamed);
    if (const int error = fill(operations, in, out.get(), source, progress))
        return error;
    if (const int error = operations.linkUnnamed(out.get(), folder, to))
        return error;
    if (const int error = out.close()) {
        operations.unlink(folder, to); // written late and wrong: not a copy
        return error;
    }
    return 0;
}

// Elsewhere the copy is written under a hidden temporary name and moved to
// its name when complete; a crash leaves at most that hidden file.
int copyThroughHiddenName(SafeRenamer &renamer, int in, const struct stat &source,
                          const QByteArray &to, const CopyProgress &progress)
{
    FileOperations &operations = renamer.operations();
    const int folder = renamer.folder();
    for (int attempt = 0; attempt < temporaryAttempts; ++attempt) {
        const QByteArray temporary = renamer.temporaryName(to, attempt, LeftoverKind::Part);
        BatchJournal::Step step
                = renamer.journal().begin({ LeftoverKind::Part, {}, to, temporary, {} });
        if (!step.isNoted())
            return noJournal;
        const int file = operations.createNamed(folder, temporary, source.st_mode);
        if (file < 0)
            step.finish();
        if (SafeRenamer::isTooLong(-file)) {
            renamer.useShortTemporaryNames();
            continue;
        }
        if (file == -EEXIST)
            continue;
        if (file < 0)
            return -file;

        OpenFile out(operations, file);
        int error = fill(operations, in, out.get(), source, progress);
        const int closed = out.close();
        if (!error)
            error = closed;
        if (!error)
            error = renamer.moveToFreeName(temporary, to, SafeRenamer::Entry::OwnFile);
        // Where the hidden file cannot be removed, the journal keeps it for
        // the next opening of the folder.
        if (!error || operations.unlink(folder, temporary) == 0)
            step.finish();
        return error;
    }
    return EEXIST;
}

} // namespace

int copyWithoutReplacing(SafeRenamer &renamer, const QByteArray &from, const QByteArray &to,
                         BatchProgress *progress)
{
    FileOperations &operations = renamer.operations();
    const int folder = renamer.folder();
    struct stat source;
    const int file = operations.openSource(folder, from, source);
    if (file < 0)
        return -file;
    const OpenFile in(operations, file);
    const qint64 size = source.st_size;
    const CopyProgress reported = [progress, size](qint64 done) {
        if (!progress)
            return true;
        progress->bytesCopied(done, size);
        return !progress->stopRequested();
    };

    if (renamer.unnamedFiles()) {
        const int unnamed = operations.createUnnamed(folder, source.st_mode);
        if (unnamed >= 0)
            return copyThroughUnnamedFile(operations, folder, in.get(), unnamed, source, to,
                                          reported);
        if (unnamed != -EOPNOTSUPP)
            return -unnamed;
        renamer.noUnnamedFiles();
    }
    return copyThroughHiddenName(renamer, in.get(), source, to, reported);
}
