#include "folderlistbox.h"

#include "filedescriptor.h"
#include "foldertreemodel.h"
#include "volumes.h"

#include <QDir>
#include <QFile>

#include <fcntl.h>

namespace {

bool canOpenFolder(const QString &path)
{
    return FileDescriptor(
                   ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
            .isOpen();
}

} // namespace

FolderListBox::FolderListBox(QWidget *parent)
    : QTreeView(parent), m_model(new FolderTreeModel(this))
{
    setModel(m_model);
    setHeaderHidden(true);
    setUniformRowHeights(true);
    setEditTriggers(NoEditTriggers);
    setExpandsOnDoubleClick(false); // a double-click opens the folder instead
    connect(this, &QAbstractItemView::activated, this, &FolderListBox::openIndex);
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
    if (m_model->rootPath() != root)
        m_model->setRootPath(root);
    const QModelIndex index = m_model->indexForPath(folder);
    if (!index.isValid())
        return false; // hidden on the way (a dot-folder): not reachable in the tree

    // Its subfolders are read again when the user expands it, so that those
    // made since the last look show up; a large folder is not read twice on
    // opening.
    collapse(index);
    m_model->forgetChildren(index);
    for (QModelIndex ancestor = index.parent(); ancestor.isValid(); ancestor = ancestor.parent())
        expand(ancestor);
    setCurrentIndex(index);
    scrollTo(index);

    m_path = folder;
    Q_EMIT changed();
    return true;
}

void FolderListBox::openIndex(const QModelIndex &index)
{
    if (setPath(m_model->pathOf(index)) || m_path.isEmpty())
        return;
    // It could not be opened (gone, or not ours to read): drop what has gone
    // and show the open folder as current again.
    m_model->forgetChildren(index.parent());
    m_model->fetchMore(index.parent());
    const QModelIndex open = m_model->indexForPath(m_path);
    if (open.isValid())
        setCurrentIndex(open);
}
