#include "safecopy.h"

#include "batchprogress.h"
#include "saferename.h"

#include <cerrno>
#include <utility>

namespace {

// The source, closed when it goes.
class SourceFile
{
public:
    SourceFile(FileOperations &operations, int file) : m_operations(operations), m_file(file) { }
    ~SourceFile() { m_operations.closeFile(m_file); }
    SourceFile(const SourceFile &) = delete;
    SourceFile &operator=(const SourceFile &) = delete;

    int get() const { return m_file; }

private:
    FileOperations &m_operations;
    int m_file;
};

// The content and times of the source, the content then on its way to the
// medium. A medium that keeps no times still gets the copy.
int fill(FileOperations &operations, int in, int out, const struct stat &source,
         const CopyProgress &progress)
{
    if (const int error = operations.copyContent(in, out, progress))
        return error;
    operations.copyTimes(out, source);
    operations.startFlush(out);
    return 0;
}

} // namespace

CopyInHand::CopyInHand(SafeRenamer &renamer) : m_renamer(renamer) { }

CopyInHand::~CopyInHand()
{
    abandon();
}

int CopyInHand::start(const QByteArray &from, const QByteArray &to, BatchProgress *progress)
{
    struct stat source;
    const int file = m_renamer.operations().openSource(m_renamer.folder(), from, source);
    if (file < 0)
        return -file;
    const SourceFile in(m_renamer.operations(), file);
    m_to = to;
    m_size = source.st_size;
    const int error = startUnder(in.get(), source, progress);
    if (error)
        abandon();
    return error;
}

// An unnamed file only gets a name once it is complete; a crash before
// that leaves nothing at all. Elsewhere the copy is written under a hidden
// temporary name and moved to its name when complete; a crash leaves at
// most that hidden file, which the journal names.
int CopyInHand::startUnder(int in, const struct stat &source, BatchProgress *progress)
{
    FileOperations &operations = m_renamer.operations();
    const int folder = m_renamer.folder();
    const qint64 size = source.st_size;
    const CopyProgress reported = [progress, size](qint64 done) {
        if (!progress)
            return true;
        progress->bytesCopied(done, size);
        return !progress->stopRequested();
    };

    if (m_renamer.unnamedFiles()) {
        const int unnamed = operations.createUnnamed(folder, source.st_mode);
        if (unnamed >= 0) {
            m_out = unnamed;
            return fill(operations, in, m_out, source, reported);
        }
        if (unnamed != -EOPNOTSUPP)
            return -unnamed;
        m_renamer.noUnnamedFiles();
    }
    for (int attempt = 0; attempt < temporaryAttempts; ++attempt) {
        const QByteArray temporary = m_renamer.temporaryName(m_to, attempt, LeftoverKind::Part);
        BatchJournal::Step step
                = m_renamer.journal().begin({ LeftoverKind::Part, {}, m_to, temporary, {} });
        if (!step.isNoted())
            return noJournal;
        const int file = operations.createNamed(folder, temporary, source.st_mode);
        if (file < 0)
            step.finish();
        if (SafeRenamer::isTooLong(-file)) {
            m_renamer.useShortTemporaryNames();
            continue;
        }
        if (file == -EEXIST)
            continue;
        if (file < 0)
            return -file;
        m_out = file;
        m_temporary = temporary;
        m_step = std::move(step);
        return fill(operations, in, m_out, source, reported);
    }
    return EEXIST;
}

// The medium may write a name before the data it names: a power cut in
// between would leave a named copy without its content. So the copy is
// named only once the medium holds its data.
int CopyInHand::finish()
{
    FileOperations &operations = m_renamer.operations();
    const int folder = m_renamer.folder();
    int error = operations.flushFile(m_out);
    if (m_temporary.isEmpty()) {
        if (!error)
            error = operations.linkUnnamed(m_out, folder, m_to);
        if (error) {
            abandon();
            return error;
        }
        error = operations.closeFile(std::exchange(m_out, -1));
        if (error)
            operations.unlink(folder, m_to); // written late and wrong: not a copy
        return error;
    }
    const int closed = operations.closeFile(std::exchange(m_out, -1));
    if (!error)
        error = closed;
    if (!error)
        error = m_renamer.moveToFreeName(m_temporary, m_to, SafeRenamer::Entry::OwnFile);
    if (error) {
        abandon();
        return error;
    }
    m_step.finish();
    m_temporary.clear();
    return 0;
}

void CopyInHand::abandon()
{
    FileOperations &operations = m_renamer.operations();
    if (m_out >= 0)
        operations.closeFile(std::exchange(m_out, -1));
    // Where the hidden file cannot be removed, the journal keeps it for the
    // next opening of the folder.
    if (!m_temporary.isEmpty() && operations.unlink(m_renamer.folder(), m_temporary) == 0)
        m_step.finish();
    m_temporary.clear();
}

int copyWithoutReplacing(SafeRenamer &renamer, const QByteArray &from, const QByteArray &to,
                         BatchProgress *progress)
{
    CopyInHand copy(renamer);
    if (const int error = copy.start(from, to, progress))
        return error;
    return copy.finish();
}
