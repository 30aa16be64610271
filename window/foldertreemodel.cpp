/*
 * Keeps a tree of folders in memory and serves it to a Qt view, reading the disk only when a
 * folder is first expanded or a path through it is looked up. Model indexes carry a pointer to
 * their node, so navigation goes through nodes and never through path strings. Children come into
 * being through one reading of the folder, or singly when a lookup names a folder the reading left
 * out. Row changes are wrapped in the begin and end calls that Qt requires, which keeps views and
 * persistent indexes in step.
 */
#include "foldertreemodel.h"

#include "folderentry.h"
#include "naturalsort.h"

#include <QApplication>
#include <QFile>
#include <QStyle>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Children are held by pointer, so a node keeps its address when the vector grows; indexes that
// point to it stay usable until the node is removed.
struct FolderTreeModel::Node
{
    QString name;
    QString path;
    Node *parent = nullptr;
    // Equals the position in the parent's children. This holds because children are only appended,
    // or cleared all together.
    int row = 0;
    // While false, children is empty: readChildren() counts on that when it announces rows from 0.
    bool read = false;
    std::vector<std::unique_ptr<Node>> children;
};

namespace {

QList<QByteArray> subfolderNames(const QString &path)
{
    QList<QByteArray> names;
    // The descriptor is kept for checking entries relative to the open folder. Once fdopendir()
    // succeeds it belongs to the stream, and closedir() closes it too.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return names; // unreadable: shown without subfolders
    DIR *dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return names;
    }
    while (const dirent *entry = ::readdir(dir))
        if (entry->d_name[0] != '.' && entryIsOfKind(fd, entry->d_name, entry->d_type, S_IFDIR))
            names.append(QByteArray(entry->d_name));
    ::closedir(dir);
    sortNaturally(names);
    return names;
}

// Avoids a doubled slash under the root: "/" and "usr" give "/usr", "/mnt" and "a" give "/mnt/a".
QString joined(const QString &folder, const QString &name)
{
    return folder.endsWith(u'/') ? folder + name : folder + u'/' + name;
}

} // namespace

FolderTreeModel::FolderTreeModel(QObject *parent)
    : QAbstractItemModel(parent),
      m_folderIcon(QApplication::style()->standardIcon(QStyle::SP_DirIcon))
{
}

FolderTreeModel::~FolderTreeModel() = default;

QString FolderTreeModel::rootPath() const
{
    return m_root ? m_root->path : QString();
}

void FolderTreeModel::setRootPath(const QString &path)
{
    // Replacing the root destroys the old nodes, so indexes held before the reset must not be used
    // after it. The new root is unread; no disk access happens here.
    beginResetModel();
    m_root = std::make_unique<Node>();
    m_root->name = path;
    m_root->path = path;
    endResetModel();
}

QModelIndex FolderTreeModel::indexForPath(const QString &path)
{
    if (!m_root)
        return {};
    if (path == m_root->path)
        return indexOf(m_root.get());
    // The closing slash keeps a root "/mnt/a" from claiming "/mnt/ab".
    const QString rootPrefix = m_root->path.endsWith(u'/') ? m_root->path : m_root->path + u'/';
    if (!path.startsWith(rootPrefix))
        return {};
    Node *node = m_root.get();
    for (const QString &name : path.mid(rootPrefix.size()).split(u'/', Qt::SkipEmptyParts)) {
        // Must come before the search and the append below, since reading expects a node without
        // children.
        if (!node->read)
            readChildren(node, indexOf(node));
        auto found = std::find_if(node->children.begin(), node->children.end(),
                                  [&](const auto &child) { return child->name == name; });
        if (found != node->children.end()) {
            node = found->get();
            continue;
        }
        // Hidden folders are not listed, but one that is asked for by its
        // path gets its place in the tree.
        struct stat st;
        if (::stat(QFile::encodeName(joined(node->path, name)).constData(), &st) != 0
            || !S_ISDIR(st.st_mode))
            return {};
        // Appended after the sorted names, so existing rows keep their numbers: with three
        // children listed, the new one gets row 3.
        const int row = int(node->children.size());
        beginInsertRows(indexOf(node), row, row);
        node = addChild(node, name);
        endInsertRows();
    }
    return indexOf(node);
}

QString FolderTreeModel::pathOf(const QModelIndex &index) const
{
    const Node *node = nodeOf(index);
    return node ? node->path : QString();
}

void FolderTreeModel::forgetChildren(const QModelIndex &index)
{
    Node *node = nodeOf(index);
    if (!node)
        return;
    // An empty folder would give the range 0 to -1, which Qt does not accept.
    if (!node->children.empty()) {
        beginRemoveRows(index, 0, int(node->children.size()) - 1);
        node->children.clear();
        endRemoveRows();
    }
    node->read = false;
}

void FolderTreeModel::readChildren(Node *node, const QModelIndex &index)
{
    // Set before the rows are announced, so that a view reacting to them does not fetch again. A
    // folder that cannot be read also counts as read, until forgetChildren().
    node->read = true;
    const QList<QByteArray> names = subfolderNames(node->path);
    if (names.isEmpty())
        return;
    beginInsertRows(index, 0, int(names.size()) - 1);
    for (const QByteArray &bytes : names)
        addChild(node, QFile::decodeName(bytes));
    endInsertRows();
}

FolderTreeModel::Node *FolderTreeModel::addChild(Node *parent, const QString &name)
{
    auto child = std::make_unique<Node>();
    child->name = name;
    child->path = joined(parent->path, name);
    child->parent = parent;
    child->row = int(parent->children.size());
    parent->children.push_back(std::move(child));
    return parent->children.back().get();
}

FolderTreeModel::Node *FolderTreeModel::nodeOf(const QModelIndex &index) const
{
    return index.isValid() ? static_cast<Node *>(index.internalPointer()) : nullptr;
}

// A null node gives the invalid index, which is how parent() reports that the root has no parent.
QModelIndex FolderTreeModel::indexOf(Node *node) const
{
    return node ? createIndex(node->row, 0, node) : QModelIndex();
}

QModelIndex FolderTreeModel::index(int row, int column, const QModelIndex &parent) const
{
    if (column != 0 || row < 0)
        return {};
    if (!parent.isValid())
        return row == 0 && m_root ? indexOf(m_root.get()) : QModelIndex();
    const Node *node = nodeOf(parent);
    if (size_t(row) >= node->children.size())
        return {};
    return indexOf(node->children[row].get());
}

QModelIndex FolderTreeModel::parent(const QModelIndex &child) const
{
    const Node *node = nodeOf(child);
    return node ? indexOf(node->parent) : QModelIndex();
}

int FolderTreeModel::rowCount(const QModelIndex &parent) const
{
    if (!parent.isValid())
        return m_root ? 1 : 0;
    return int(nodeOf(parent)->children.size());
}

int FolderTreeModel::columnCount(const QModelIndex &) const
{
    return 1;
}

// An unread folder claims to have children, so the view offers to expand it without a disk read;
// the claim is corrected once it is read.
bool FolderTreeModel::hasChildren(const QModelIndex &parent) const
{
    if (!parent.isValid())
        return bool(m_root);
    const Node *node = nodeOf(parent);
    return !node->read || !node->children.empty();
}

bool FolderTreeModel::canFetchMore(const QModelIndex &parent) const
{
    const Node *node = nodeOf(parent);
    return node && !node->read;
}

void FolderTreeModel::fetchMore(const QModelIndex &parent)
{
    if (Node *node = nodeOf(parent); node && !node->read)
        readChildren(node, parent);
}

QVariant FolderTreeModel::data(const QModelIndex &index, int role) const
{
    const Node *node = nodeOf(index);
    if (!node)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return node->name;
    case Qt::ToolTipRole:
        return node->path;
    case Qt::DecorationRole:
        return m_folderIcon;
    default:
        return {};
    }
}
