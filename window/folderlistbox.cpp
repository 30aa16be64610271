#include "folderlistbox.h"

#include "displayname.h"
#include "filedescriptor.h"
#include "foldertreemodel.h"
#include "folderwatch.h"
#include "pathtext.h"
#include "volumes.h"

#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QScrollBar>
#include <QTimer>

#include <fcntl.h>

namespace {

bool canOpenFolder(const QString &path)
{
    return FileDescriptor(::open(pathBytes(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
            .isOpen();
}

constexpr int refreshGapMs = 250;

} // namespace

FolderListBox::FolderListBox(QWidget *parent)
    : QTreeView(parent), m_model(new FolderTreeModel(this)), m_watch(new FolderWatch(this)),
      m_refreshTimer(new QTimer(this))
{
    setModel(m_model);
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
    connect(this, &QTreeView::collapsed, this, [this](const QModelIndex &index) {
        if (m_model->pathOf(index) != m_path)
            m_watch->unwatch(m_model->pathOf(index));
    });
}

void FolderListBox::setVolumeRoots(const QStringList &roots)
{
    m_volumeRoots = roots;
}

bool FolderListBox::setPath(const QString &path)
{
    if (!QDir::isAbsolutePath(path))
        return false;
    const QString folder = QDir::cleanPath(path);
    if (!canOpenFolder(folder))
        return false;

    const QString root = volumeRootOf(folder, m_volumeRoots);
    if (m_model->rootPath() != root) {
        m_watch->unwatchAll();
        m_model->setRootPath(root);
    }
    const QModelIndex index = m_model->indexForPath(folder);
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
    for (QModelIndex ancestor = index.parent(); ancestor.isValid(); ancestor = ancestor.parent())
        expand(ancestor);
    if (m_path != folder && !isExpanded(m_model->knownIndexForPath(m_path)))
        m_watch->unwatch(m_path);
    m_watch->watch(folder);
    m_model->setOpenPath(folder);
    setCurrentIndex(index);
    scrollTo(index);
    showWholeName(index);

    m_path = folder;
    // Shown as the names in the tree are, odd characters made visible.
    const QString shownPath = displayName(pathBytes(folder));
    setToolTip(shownPath);
    setAccessibleDescription(shownPath);
    Q_EMIT changed();
    return true;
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
    if (setPath(m_model->pathOf(index)) || m_path.isEmpty())
        return;
    // It could not be opened (gone, or not ours to read): drop what has gone
    // and show the open folder as current again.
    m_model->refreshChildren(index.parent());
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
    if (m_path.isEmpty() || canOpenFolder(m_path))
        return;
    // The open folder has gone: the nearest folder above it that is still
    // there is opened instead.
    for (QString up = QFileInfo(m_path).path(); !up.isEmpty(); up = QFileInfo(up).path()) {
        if (setPath(up) || up == u'/')
            break;
    }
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
