#include "folderlistbox.h"

#include "displayname.h"
#include "escapednamedelegate.h"
#include "foldertreemodel.h"
#include "folderwatch.h"
#include "folderway.h"
#include "pathtext.h"
#include "volumes.h"

#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

constexpr int refreshGapMs = 250;

} // namespace

// What a thread found for open() or highlightNearest().
struct FolderListBox::Opening
{
    quint64 serial = 0;
    bool highlightOnly = false;
    QString root;
    FolderWay way;
    FolderWatch::Added watch; // of the folder opened
};

FolderListBox::FolderListBox(QWidget *parent)
    : QTreeView(parent), m_work(this),
      m_model(new FolderTreeModel(style()->standardIcon(QStyle::SP_DirIcon),
                                  style()->standardIcon(QStyle::SP_DirOpenIcon), this)),
      m_watch(new FolderWatch(this)), m_refreshTimer(new QTimer(this))
{
    setModel(m_model);
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &FolderListBox::keepOpenFolderSelected);
    setItemDelegate(new EscapedNameDelegate(this));
    setHeaderHidden(true);
    setUniformRowHeights(true);
    setEditTriggers(NoEditTriggers);
    setExpandsOnDoubleClick(false); // a double-click opens the folder instead
    // Deep folders widen the tree, which then scrolls sideways: every name
    // can be read in full.
    setTextElideMode(Qt::ElideNone);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollMode(ScrollPerPixel);
    header()->setStretchLastSection(false);
    header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    connect(this, &QAbstractItemView::activated, this, &FolderListBox::openIndex);

    m_refreshTimer->setSingleShot(true);
    m_refreshTimer->setInterval(refreshGapMs);
    connect(m_refreshTimer, &QTimer::timeout, this, &FolderListBox::refreshChanged);
    connect(m_watch, &FolderWatch::entriesChanged, this,
            [this](const QString &folder, bool, bool subfolders) {
                if (subfolders)
                    folderChanged(folder);
            });
    connect(m_watch, &FolderWatch::folderGone, this, [this](const QString &folder) {
        m_watch->unwatch(folder);
        folderChanged(QFileInfo(folder).path());
    });
    connect(this, &QTreeView::expanded, this, [this](const QModelIndex &index) {
        const QString folder = m_model->pathOf(index);
        watchLater(folder, [this, folder] {
            return folder == m_path || isExpanded(m_model->knownIndexForPath(folder));
        });
    });
    setToolTip(u"開いているフォルダはありません"_s);
    connect(this, &QTreeView::collapsed, this, [this](const QModelIndex &index) {
        if (m_model->pathOf(index) != m_path)
            m_watch->unwatch(m_model->pathOf(index));
    });
}

void FolderListBox::setVolumeRoots(const QStringList &roots)
{
    m_volumeRoots = roots;
    const QString shown = m_model->rootPath();
    if (shown.isEmpty() || roots.contains(shown))
        return;
    // The volume the tree shows went away: its folders are no longer there.
    if (m_path.isEmpty()) {
        highlightNearest(shown);
        return;
    }
    // Shown again on the volume that now holds it, unless the user chose a
    // folder meanwhile; one that went is closed, and the tree moves with it.
    confirmOpenFolder([this, serial = m_openSerial](bool stillOpen) {
        if (stillOpen && serial == m_openSerial)
            open(m_path);
    });
}

void FolderListBox::open(const QString &path)
{
    const quint64 serial = ++m_openSerial;
    if (!QDir::isAbsolutePath(path)) {
        m_opening = false;
        Q_EMIT openFailed(path);
        return;
    }
    m_opening = true;
    const QString folder = QDir::cleanPath(path);
    const QString root = volumeRootOf(folder, m_volumeRoots);
    m_work.run<Opening>(
            [serial, root, folder, unread = m_model->unreadOnTheWay(root, folder),
             watch = m_watch->adder(folder)] {
                Opening opening { serial, false, root, readFolderWay(folder, unread), {} };
                if (opening.way.identity)
                    opening.watch = watch();
                return opening;
            },
            [this](Opening opening) { finishOpening(opening); });
}

void FolderListBox::finishOpening(const Opening &opening)
{
    if (opening.serial != m_openSerial) {
        m_watch->drop(opening.watch); // a later choice won
        return;
    }
    const QString &folder = opening.way.folder;
    if (opening.highlightOnly) {
        const QModelIndex index = revealInTree(opening.root, opening.way);
        if (index.isValid()) {
            setCurrentIndex(index);
            scrollTo(index);
        }
        return;
    }
    m_opening = false;
    const QModelIndex index
            = opening.way.identity ? revealInTree(opening.root, opening.way) : QModelIndex();
    if (!index.isValid()) {
        // Gone, not ours to read, or hidden on the way (a dot-folder the
        // tree cannot reach): what has gone goes from the tree too, and the
        // open folder is shown as current again.
        m_watch->drop(opening.watch);
        m_model->refreshChildren(m_model->knownIndexForPath(QFileInfo(folder).path()));
        if (const QModelIndex open = m_model->knownIndexForPath(m_path); open.isValid())
            setCurrentIndex(open);
        else if (m_path.isEmpty() && !m_volumeRoots.contains(m_model->rootPath()))
            highlightNearest(m_model->rootPath()); // its volume went meanwhile
        Q_EMIT openFailed(folder);
        return;
    }

    if (isExpanded(index)) {
        // Opened again as it stands: it stays expanded, its subfolders read
        // afresh.
        m_model->refreshChildren(index);
    } else {
        // Its subfolders are read again when the user expands it, so that
        // those made since the last look show up; a large folder is not read
        // twice on opening.
        m_model->forgetChildren(index);
    }
    if (m_path != folder && !isExpanded(m_model->knownIndexForPath(m_path)))
        m_watch->unwatch(m_path);
    m_watch->adopt(folder, opening.watch);
    m_model->setOpenPath(folder);
    setCurrentIndex(index);
    keepOpenFolderSelected();
    scrollTo(index);
    showWholeName(index);

    m_path = folder;
    m_identity = opening.way.identity;
    // Shown as the names in the tree are, odd characters made visible.
    const QString shownPath = displayName(pathBytes(folder));
    setToolTip(shownPath);
    setAccessibleDescription(shownPath);
    Q_EMIT changed();
}

// A click or an arrow key moves the current folder, drawn with a frame,
// not the selection: that stays on the open folder, drawn highlighted, until
// another is opened.
QItemSelectionModel::SelectionFlags FolderListBox::selectionCommand(const QModelIndex &,
                                                                    const QEvent *) const
{
    return QItemSelectionModel::NoUpdate;
}

// The selection is the open folder alone: set so when a folder opens or
// goes, and put back whatever else changes it (a screen reader's Toggle
// selects through the model).
void FolderListBox::keepOpenFolderSelected()
{
    const QString open = m_model->openPath();
    const QModelIndex index = open.isEmpty() ? QModelIndex() : m_model->knownIndexForPath(open);
    const QModelIndexList selected = selectionModel()->selectedIndexes();
    if (index.isValid() ? selected == QModelIndexList { index } : selected.isEmpty())
        return;
    if (index.isValid())
        selectionModel()->select(index, QItemSelectionModel::ClearAndSelect);
    else
        selectionModel()->clearSelection();
}

void FolderListBox::confirmOpenFolder(std::function<void(bool)> then)
{
    if (m_path.isEmpty()) {
        if (then)
            then(false);
        return;
    }
    m_work.run<std::optional<FolderIdentity>>(
            [path = m_path] { return FolderIdentity::of(path); },
            [this, path = m_path, identity = m_identity,
             then = std::move(then)](std::optional<FolderIdentity> now) {
                // Another folder opened meanwhile is not the one asked about.
                const bool asked = m_path == path && m_identity == identity;
                if (asked && now != identity)
                    closeGoneFolder();
                if (then)
                    then(asked && now == identity);
            });
}

void FolderListBox::closeGoneFolder()
{
    const QString gone = std::exchange(m_path, QString());
    m_identity.reset();
    m_watch->unwatch(gone);
    m_model->setOpenPath({});
    keepOpenFolderSelected();
    setToolTip(u"開いているフォルダはありません"_s);
    setAccessibleDescription(toolTip());
    // Its place in the tree goes with the next look at the folder above.
    folderChanged(QFileInfo(gone).path());
    if (!m_volumeRoots.contains(m_model->rootPath()))
        highlightNearest(gone); // its volume went with it
    Q_EMIT changed();
}

// Shows the tree of the volume that now holds path, with the nearest folder
// above it that is still there highlighted but not opened. A folder being
// opened places the tree itself.
void FolderListBox::highlightNearest(const QString &path)
{
    if (m_opening)
        return;
    const quint64 serial = ++m_openSerial;
    m_work.run<Opening>(
            [serial, path, roots = m_volumeRoots,
             unread = m_model->unreadOnTheWay(volumeRootOf(path, m_volumeRoots), path)] {
                const QString nearest = FolderIdentity::nearestOpenable(path);
                return Opening {
                    serial, true, volumeRootOf(nearest, roots), readFolderWay(nearest, unread), {}
                };
            },
            [this](Opening opening) { finishOpening(opening); });
}

// The folder's item in the tree of its volume, the folders above it
// expanded; invalid when the tree cannot reach it.
QModelIndex FolderListBox::revealInTree(const QString &root, const FolderWay &way)
{
    if (m_model->rootPath() != root) {
        m_watch->unwatchAll();
        m_model->setRootPath(root);
    }
    const QModelIndex index = m_model->indexForPath(way);
    for (QModelIndex ancestor = index.parent(); ancestor.isValid(); ancestor = ancestor.parent())
        expand(ancestor);
    return index;
}

// Adding a watch looks the folder up on its medium: on a thread, taken up
// here if it is still wanted when it answers; what changed before is read
// again. One add per folder at a time: a medium that does not answer
// gathers no threads.
void FolderListBox::watchLater(const QString &folder, std::function<bool()> stillWanted)
{
    if (m_watch->isWatching(folder) || m_watchesComing.contains(folder))
        return;
    m_watchesComing.insert(folder);
    m_work.run<FolderWatch::Added>(
            m_watch->adder(folder),
            [this, folder, stillWanted = std::move(stillWanted)](FolderWatch::Added added) {
                m_watchesComing.remove(folder);
                if (!stillWanted()) {
                    m_watch->drop(added);
                    return;
                }
                m_watch->adopt(folder, added);
                folderChanged(folder);
            });
}

void FolderListBox::pauseWatchingOpenFolder(bool pause)
{
    if (pause) {
        m_pausedPath = m_path;
        m_watch->unwatch(m_path);
        return;
    }
    const QString paused = std::exchange(m_pausedPath, QString());
    if (paused.isEmpty() || paused != m_path)
        return; // another folder was opened meanwhile, and watched then
    watchLater(paused, [this, paused] { return m_path == paused && m_pausedPath.isEmpty(); });
    folderChanged(paused);
}

void FolderListBox::resizeEvent(QResizeEvent *event)
{
    QTreeView::resizeEvent(event);
    // Short names still get a highlight across the whole width.
    header()->setMinimumSectionSize(viewport()->width());
}

void FolderListBox::openIndex(const QModelIndex &index)
{
    open(m_model->pathOf(index));
}

void FolderListBox::folderChanged(const QString &folder)
{
    m_changedFolders.insert(folder);
    if (!m_refreshTimer->isActive())
        m_refreshTimer->start();
}

void FolderListBox::refreshChanged()
{
    const QSet<QString> folders = std::exchange(m_changedFolders, {});
    for (const QString &folder : folders)
        m_model->refreshChildren(m_model->knownIndexForPath(folder));
    confirmOpenFolder();
}

void FolderListBox::showWholeName(const QModelIndex &index)
{
    // scrollTo() goes sideways by columns only; a deep folder needs its own
    // indentation scrolled into view.
    executeDelayedItemsLayout();
    header()->resizeSections(QHeaderView::ResizeToContents);
    const QRect rect = visualRect(index);
    QScrollBar *bar = horizontalScrollBar();
    if (rect.right() > viewport()->width())
        bar->setValue(bar->value()
                      + std::min(rect.left() - indentation(), rect.right() - viewport()->width()));
    else if (rect.left() < 0)
        bar->setValue(bar->value() + rect.left() - indentation());
}
