#include "folderlisting.h"

#include "filelistmodel.h"
#include "filenametable.h"
#include "folderwatch.h"
#include "pathtext.h"

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

// Reads that follow changes come at most this often, and never closer than
// a few times what the last read took, so a busy large folder stays cheap.
constexpr int minimumRereadGapMs = 250;
constexpr int rereadGapPerReadTime = 4;

} // namespace

struct FolderListing::Read
{
    FolderWatch::Added watch; // added before the folder was read
    SortedNames table;
    std::optional<LeftoversReport> leftovers; // where they were looked for
    qint64 tookMs = 0;
};

FolderListing::FolderListing(std::shared_ptr<FileOperations> operations, QObject *parent)
    : QObject(parent), m_operations(std::move(operations)), m_model(new FileListModel(this)),
      m_watch(new FolderWatch(this)), m_rereadTimer(new QTimer(this)), m_reads(this),
      m_patternText(u"*.*"_s), m_pattern(FilePattern::parse(m_patternText))
{
    m_rereadTimer->setSingleShot(true);
    m_rereadTimer->setInterval(minimumRereadGapMs);
    connect(m_rereadTimer, &QTimer::timeout, this, &FolderListing::reread);
    connect(m_watch, &FolderWatch::entriesChanged, this, [this](const QString &, bool files, bool) {
        if (files)
            watchedFolderChanged();
    });
    connect(m_watch, &FolderWatch::folderGone, this, &FolderListing::watchedFolderChanged);
}

FolderListing::~FolderListing() = default;

void FolderListing::setPath(const QString &path)
{
    if (m_held) {
        m_pathWhenReleased = path;
        return;
    }
    if (path != m_path) {
        m_path = path;
        m_watch->unwatchAll(); // the new folder is watched from its read
        // Nothing of the folder before is listed, nor acted on, while this
        // one is read; a read of it that answers late is not shown.
        ++m_readGeneration;
        m_readAgain.reset();
        setReading(false);
        m_table = nullptr;
        filter();
        Q_EMIT folderChanged();
    }
    startRead(Leftovers::PutRight);
}

bool FolderListing::setPattern(const QString &text)
{
    m_patternText = text;
    m_pattern = FilePattern::parse(text);
    if (m_held)
        m_patternChangedWhileHeld = true; // the listing stays until the batch is done
    else
        filter();
    return m_pattern.has_value();
}

void FolderListing::putLeftoversRight()
{
    startRead(Leftovers::PutRightWithTheUsersWord);
}

qsizetype FolderListing::count() const
{
    return m_model->count();
}

QByteArray FolderListing::fileName(qsizetype position) const
{
    return m_model->bytesAt(position).toByteArray();
}

void FolderListing::reread()
{
    startRead(Leftovers::Leave);
}

void FolderListing::startRead(Leftovers leftovers)
{
    m_rereadTimer->stop();
    if (m_path.isEmpty()) {
        show(nullptr); // no folder yet, or none any more
        if (leftovers != Leftovers::Leave)
            Q_EMIT leftoversLooked({});
        return;
    }
    if (m_reading) {
        m_readAgain = std::max(m_readAgain.value_or(Leftovers::Leave), leftovers);
        return;
    }
    // Whatever the watch has queued happened before this read, which sees it.
    m_watch->discardPending();
    m_changedSinceRead = false;
    m_toldWhileReading = false;
    const quint64 generation = ++m_readGeneration;
    setReading(true);
    std::function<FolderWatch::Added()> addWatch;
    if (!m_watchPaused && !m_watch->isWatching(m_path))
        addWatch = m_watch->adder(m_path);
    m_reads.run<Read>(
            [path = m_path, previous = m_table, operations = m_operations, leftovers,
             addWatch = std::move(addWatch)] {
                QElapsedTimer took;
                took.start();
                Read read;
                if (addWatch)
                    read.watch = addWatch();
                read.table = readSorted(path, previous);
                if (leftovers != Leftovers::Leave) {
                    LeftoversRequest request;
                    request.userSaidSo = leftovers == Leftovers::PutRightWithTheUsersWord;
                    request.lookForNamesOfOtherBoots
                            = request.userSaidSo || (read.table && read.table->mayHoldLeftovers());
                    read.leftovers = putLeftoversRightIn(*operations, pathBytes(path), request);
                    if (read.leftovers->putRight > 0)
                        read.table = readSorted(path, read.table);
                }
                read.tookMs = took.elapsed();
                return read;
            },
            [this, generation](Read read) { readDone(std::move(read), generation); });
}

void FolderListing::readDone(Read read, quint64 generation)
{
    if (generation != m_readGeneration) {
        // Another folder, a hold or a later read came in between.
        m_watch->drop(read.watch);
        return;
    }
    m_watch->adopt(m_path, read.watch);
    m_rereadTimer->setInterval(
            std::max(minimumRereadGapMs, int(read.tookMs) * rereadGapPerReadTime));
    show(std::move(read.table));
    if (read.leftovers)
        Q_EMIT leftoversLooked(*read.leftovers);
    if (m_readAgain)
        startRead(*std::exchange(m_readAgain, std::nullopt));
    else if (std::exchange(m_toldWhileReading, false))
        m_rereadTimer->start();
}

FolderListing::SortedNames FolderListing::readSorted(const QString &path,
                                                     const SortedNames &previous,
                                                     const SortedNames &expected)
{
    if (path.isEmpty())
        return nullptr; // no folder yet
    return FileNameTable::readSorted(pathBytes(path), previous, expected);
}

void FolderListing::show(SortedNames table)
{
    // What is shown now supersedes any read on its way.
    ++m_readGeneration;
    m_rereadTimer->stop();
    m_unreadSinceResume = false;
    if (!m_path.isEmpty()) {
        ++m_folderReads;
        if (!m_watchPaused && !m_watch->isWatching(m_path)) {
            watchFolderLater(); // it may have come back since
            m_changedSinceRead = true; // unseen between the read and the watch
        }
    }
    // A folder that has gone or cannot be read lists nothing.
    m_table = std::move(table);
    filter();
    setReading(false);
}

std::optional<ListedEntries> FolderListing::entriesIfCurrent() const
{
    if (!m_table || m_reading || m_changedSinceRead || !m_watch->seesEveryChange(m_path)
        || m_watch->hasPending() || !m_table->knowsEveryKind() || m_table->mayHoldLeftovers())
        return std::nullopt;
    return ListedEntries { m_path, m_table->linkNames() };
}

void FolderListing::holdRereads(bool hold)
{
    m_held = hold;
    if (hold) {
        m_rereadTimer->stop();
        m_watch->unwatchAll();
        m_watchPaused = true;
        if (m_reading) {
            // Not shown during the batch: read again after it.
            ++m_readGeneration;
            m_readAgain.reset();
            setReading(false);
            m_changedWhileHeld = true;
        }
        return;
    }
    if (m_watchPaused)
        resumeWatching({});
    if (!m_pathWhenReleased.isNull()) {
        const QString path = std::exchange(m_pathWhenReleased, QString());
        setPath(path);
        return;
    }
    if (std::exchange(m_patternChangedWhileHeld, false))
        filter();
    const bool changed = std::exchange(m_changedWhileHeld, false);
    if (std::exchange(m_unreadSinceResume, false) || changed)
        m_rereadTimer->start();
}

std::function<FolderWatch::Added()> FolderListing::watchAdder() const
{
    return m_watch->adder(m_path);
}

void FolderListing::resumeWatching(const FolderWatch::Added &added)
{
    if (!std::exchange(m_watchPaused, false)) {
        m_watch->drop(added);
        return;
    }
    m_watch->unwatchAll();
    if (added.descriptor >= 0 && !m_path.isEmpty())
        m_watch->adopt(m_path, added);
    else
        watchFolderLater();
    m_unreadSinceResume = true;
    m_changedSinceRead = false; // the read that follows is the one that counts
}

void FolderListing::setReading(bool reading)
{
    if (std::exchange(m_reading, reading) != reading)
        Q_EMIT readingChanged(reading);
}

void FolderListing::filter()
{
    if (!m_table || !m_pattern) {
        m_model->setRows(nullptr, {}, {});
        return;
    }
    std::vector<quint32> rows;
    rows.reserve(size_t(m_table->size()));
    for (quint32 position = 0; position < quint32(m_table->size()); ++position)
        if (m_pattern->matches(m_table->textAt(position)))
            rows.push_back(position);
    m_model->setRows(m_table, std::move(rows), pathBytes(m_path));
}

void FolderListing::watchedFolderChanged()
{
    m_changedSinceRead = true;
    if (m_held)
        m_changedWhileHeld = true;
    else if (m_reading)
        m_toldWhileReading = true; // the read may have missed it
    else if (!m_rereadTimer->isActive())
        m_rereadTimer->start();
}

// Adding a watch looks the folder up on its medium: on a thread, taken up
// here if the folder is still the one listed and watched.
void FolderListing::watchFolderLater()
{
    if (m_path.isEmpty())
        return;
    m_reads.run<FolderWatch::Added>(
            m_watch->adder(m_path), [this, path = m_path](FolderWatch::Added added) {
                if (path == m_path && !m_watchPaused && !m_watch->isWatching(path)) {
                    m_watch->adopt(path, added);
                    m_changedSinceRead = true; // unseen meanwhile
                } else {
                    m_watch->drop(added);
                }
            });
}
