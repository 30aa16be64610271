#include "folderlistbox.h"

#include "displayname.h"
#include "escapednamedelegate.h"
#include "foldertreemodel.h"
#include "folderwatch.h"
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

FolderListBox::FolderListBox(QWidget *parent)
    : QTreeView(parent),
      m_model(new FolderTreeModel(style()->standardIcon(QStyle::SP_DirIcon),
                                  style()->standardIcon(QStyle::SP_DirOpenIcon), this)),
      m_watch(new FolderWatch(this)), m_refreshTimer(new QTimer(this))
{
    setModel(m_model);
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
    connect(this, &QTreeView::expanded, this,
            [this](const QModelIndex &index) { m_watch->watch(m_model->pathOf(index)); });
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
    const QString highlighted = m_path.isEmpty() ? shown : m_path;
    if (!m_path.isEmpty() && !confirmOpenFolder())
        return; // closed, and the tree moved with it
    if (m_path.isEmpty())
        highlightNearest(highlighted);
    else
        setPath(m_path); // still there, on the volume that now holds it
}

bool FolderListBox::setPath(const QString &path)
{
    if (!QDir::isAbsolutePath(path))
        return false;
    const QString folder = QDir::cleanPath(path);
    const std::optional<FolderIdentity> identity = FolderIdentity::of(folder);
    if (!identity)
        return false;

    const QModelIndex index = revealInTree(folder);
    if (!index.isValid())
        return false; // hidden on the way (a dot-folder): not reachable in the tree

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
    m_watch->watch(folder);
    m_model->setOpenPath(folder);
    setCurrentIndex(index);
    scrollTo(index);
    showWholeName(index);

    m_path = folder;
    m_identity = identity;
    // Shown as the names in the tree are, odd characters made visible.
    const QString shownPath = displayName(pathBytes(folder));
    setToolTip(shownPath);
    setAccessibleDescription(shownPath);
    Q_EMIT changed();
    return true;
}

bool FolderListBox::confirmOpenFolder()
{
    if (m_path.isEmpty())
        return false;
    if (FolderIdentity::of(m_path) == m_identity)
        return true;
    closeGoneFolder();
    return false;
}

void FolderListBox::closeGoneFolder()
{
    const QString gone = std::exchange(m_path, QString());
    m_identity.reset();
    m_watch->unwatch(gone);
    m_model->setOpenPath({});
    setToolTip(u"開いているフォルダはありません"_s);
    setAccessibleDescription(toolTip());
    // Its place in the tree goes with the next look at the folder above.
    folderChanged(QFileInfo(gone).path());
    if (!m_volumeRoots.contains(m_model->rootPath()))
        highlightNearest(gone); // its volume went with it
    Q_EMIT changed();
}

// Shows the tree of the volume that now holds path, with the nearest folder
// above it that is still there highlighted but not opened.
void FolderListBox::highlightNearest(const QString &path)
{
    const QModelIndex index = revealInTree(FolderIdentity::nearestOpenable(path));
    if (!index.isValid())
        return;
    setCurrentIndex(index);
    scrollTo(index);
}

// The folder's item in the tree of its volume, the folders above it
// expanded; invalid when the tree cannot reach it.
QModelIndex FolderListBox::revealInTree(const QString &folder)
{
    const QString root = volumeRootOf(folder, m_volumeRoots);
    if (m_model->rootPath() != root) {
        m_watch->unwatchAll();
        m_model->setRootPath(root);
    }
    const QModelIndex index = m_model->indexForPath(folder);
    for (QModelIndex ancestor = index.parent(); ancestor.isValid(); ancestor = ancestor.parent())
        expand(ancestor);
    return index;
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
    m_watch->watch(paused);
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
    if (setPath(m_model->pathOf(index)))
        return;
    // It could not be opened (gone, or not ours to read): drop what has gone
    // and show the open folder as current again.
    m_model->refreshChildren(index.parent());
    if (m_path.isEmpty())
        return;
    const QModelIndex open = m_model->indexForPath(m_path);
    if (open.isValid())
        setCurrentIndex(open);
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
