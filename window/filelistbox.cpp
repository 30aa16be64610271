#include "filelistbox.h"

#include "escapednamedelegate.h"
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

FileListBox::FileListBox(QWidget *parent)
    : QListView(parent), m_model(new FileListModel(this)), m_watch(new FolderWatch(this)),
      m_rereadTimer(new QTimer(this)), m_patternText(u"*.*"_s),
      m_pattern(FilePattern::parse(m_patternText))
{
    setModel(m_model);
    setItemDelegate(new EscapedNameDelegate(this));
    setUniformItemSizes(true);
    setEditTriggers(NoEditTriggers);
    // The buttons act on every listed file: rows cannot be chosen, which
    // would suggest otherwise. The keyboard still moves a current row.
    setSelectionMode(NoSelection);

    m_rereadTimer->setSingleShot(true);
    m_rereadTimer->setInterval(minimumRereadGapMs);
    connect(m_rereadTimer, &QTimer::timeout, this, &FileListBox::reread);
    connect(m_watch, &FolderWatch::entriesChanged, this, [this](const QString &, bool files, bool) {
        if (files)
            folderChanged();
    });
    connect(m_watch, &FolderWatch::folderGone, this, &FileListBox::folderChanged);
}

FileListBox::~FileListBox() = default;

void FileListBox::setPath(const QString &path)
{
    if (m_held) {
        m_pathWhenReleased = path;
        return;
    }
    const bool moved = path != m_path;
    m_path = path;
    if (moved)
        watchFolder();
    reread();
    if (moved)
        scrollToTop();
}

bool FileListBox::setPattern(const QString &text)
{
    m_patternText = text;
    m_pattern = FilePattern::parse(text);
    if (m_held)
        m_patternChangedWhileHeld = true; // the listing stays until the batch is done
    else
        filter();
    return m_pattern.has_value();
}

qsizetype FileListBox::count() const
{
    return m_model->count();
}

QByteArray FileListBox::fileName(qsizetype position) const
{
    return m_model->bytesAt(position).toByteArray();
}

void FileListBox::reread()
{
    QElapsedTimer took;
    took.start();
    // Whatever the watch has queued happened before this read, which sees it.
    m_watch->discardPending();
    m_changedSinceRead = false;
    show(readSorted(m_path, m_table));
    m_rereadTimer->setInterval(
            std::max(minimumRereadGapMs, int(took.elapsed()) * rereadGapPerReadTime));
}

FileListBox::SortedNames FileListBox::readSorted(const QString &path, const SortedNames &previous,
                                                 const SortedNames &expected)
{
    if (path.isEmpty())
        return nullptr; // no folder yet
    return FileNameTable::readSorted(pathBytes(path), previous, expected);
}

void FileListBox::show(SortedNames table)
{
    m_rereadTimer->stop();
    m_unreadSinceResume = false;
    if (!m_path.isEmpty()) {
        ++m_folderReads;
        if (!m_watchPaused && !m_watch->isWatching(m_path)) {
            watchFolder(); // it may have come back since
            m_changedSinceRead = true; // unseen between the read and the watch
        }
    }
    // else: no folder yet
    // A folder that has gone or cannot be read lists nothing.
    m_table = std::move(table);
    filter();
}

std::optional<ListedEntries> FileListBox::entriesIfCurrent() const
{
    if (!m_table || m_changedSinceRead || !m_watch->seesEveryChange(m_path) || m_watch->hasPending()
        || !m_table->knowsEveryKind() || m_table->mayHoldLeftovers())
        return std::nullopt;
    return ListedEntries { m_path, m_table->linkNames() };
}

void FileListBox::holdRereads(bool hold)
{
    m_held = hold;
    if (hold) {
        m_rereadTimer->stop();
        m_watch->unwatchAll();
        m_watchPaused = true;
        return;
    }
    resumeWatching();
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

void FileListBox::resumeWatching()
{
    if (!std::exchange(m_watchPaused, false))
        return;
    watchFolder();
    m_unreadSinceResume = true;
    m_changedSinceRead = false; // the read that follows is the one that counts
}

void FileListBox::filter()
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

void FileListBox::folderChanged()
{
    m_changedSinceRead = true;
    if (m_held)
        m_changedWhileHeld = true;
    else if (!m_rereadTimer->isActive())
        m_rereadTimer->start();
}

void FileListBox::watchFolder()
{
    m_watch->unwatchAll();
    if (!m_path.isEmpty())
        m_watch->watch(m_path);
}
