#include "foldertreemodel.h"

#include "displayname.h"
#include "folderentry.h"
#include "naturalsort.h"
#include "pathtext.h"
#include "subfolders.h"

#include <QFont>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

struct FolderTreeModel::Node
{
    QByteArray name; // as the file system holds it
    QString path;
    Node *parent = nullptr;
    int row = 0;
    bool read = false;
    bool openable = true;
    std::vector<std::unique_ptr<Node>> children;
};

namespace {

QString joined(const QString &folder, const QString &name)
{
    return folder.endsWith(u'/') ? folder + name : folder + u'/' + name;
}

// Whether path is folder itself or lies below it.
bool isInside(const QString &path, const QString &folder)
{
    if (path == folder)
        return true;
    return path.startsWith(folder.endsWith(u'/') ? folder : folder + u'/');
}

void renumber(std::vector<std::unique_ptr<FolderTreeModel::Node>> &children, size_t from)
{
    for (size_t row = from; row < children.size(); ++row)
        children[row]->row = int(row);
}

} // namespace

FolderTreeModel::FolderTreeModel(const QIcon &folderIcon, const QIcon &openFolderIcon,
                                 QObject *parent)
    : QAbstractItemModel(parent), m_folderIcon(folderIcon), m_openFolderIcon(openFolderIcon)
{
}

FolderTreeModel::~FolderTreeModel() = default;

QString FolderTreeModel::rootPath() const
{
    return m_root ? m_root->path : QString();
}

void FolderTreeModel::setRootPath(const QString &path)
{
    beginResetModel();
    m_root = std::make_unique<Node>();
    m_root->name = pathBytes(path);
    m_root->path = path;
    endResetModel();
}

QModelIndex FolderTreeModel::indexForPath(const QString &path)
{
    if (!m_root)
        return {};
    if (path == m_root->path)
        return indexOf(m_root.get());
    const QString rootPrefix = m_root->path.endsWith(u'/') ? m_root->path : m_root->path + u'/';
    if (!path.startsWith(rootPrefix))
        return {};
    Node *node = m_root.get();
    for (const QString &name : path.mid(rootPrefix.size()).split(u'/', Qt::SkipEmptyParts)) {
        if (!node->read)
            readChildren(node, indexOf(node));
        const QByteArray bytes = pathBytes(name);
        auto found = std::find_if(node->children.begin(), node->children.end(),
                                  [&](const auto &child) { return child->name == bytes; });
        if (found != node->children.end()) {
            node = found->get();
            continue;
        }
        // Hidden folders are not listed, but one that is asked for by its
        // path gets its place in the tree, after the listed ones.
        if (!pathIsOfKind(pathBytes(joined(node->path, name)), S_IFDIR))
            return {};
        const size_t row = node->children.size();
        beginInsertRows(indexOf(node), int(row), int(row));
        node = insertChild(node, row, { bytes, true });
        endInsertRows();
    }
    return indexOf(node);
}

QModelIndex FolderTreeModel::knownIndexForPath(const QString &path) const
{
    if (!m_root || !isInside(path, m_root->path))
        return {};
    Node *node = m_root.get();
    const QString rootPrefix = m_root->path.endsWith(u'/') ? m_root->path : m_root->path + u'/';
    for (const QString &name : path.mid(rootPrefix.size()).split(u'/', Qt::SkipEmptyParts)) {
        const QByteArray bytes = pathBytes(name);
        auto found = std::find_if(node->children.begin(), node->children.end(),
                                  [&](const auto &child) { return child->name == bytes; });
        if (found == node->children.end())
            return {};
        node = found->get();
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
    if (!node->children.empty()) {
        beginRemoveRows(index, 0, int(node->children.size()) - 1);
        node->children.clear();
        endRemoveRows();
    }
    node->read = false;
}

void FolderTreeModel::refreshChildren(const QModelIndex &index)
{
    Node *node = nodeOf(index);
    if (!node || !node->read)
        return; // read when first asked for
    const std::vector<Subfolder> fresh = readSubfolders(node->path);
    auto &children = node->children;

    // Those gone first. A hidden folder opened by its path stays while it
    // exists.
    for (size_t row = children.size(); row-- > 0;) {
        const Node &child = *children[row];
        const bool listed = std::any_of(fresh.begin(), fresh.end(),
                                        [&](const Subfolder &f) { return f.name == child.name; });
        const bool keptHidden
                = child.name.startsWith('.') && pathIsOfKind(pathBytes(child.path), S_IFDIR);
        if (listed || keptHidden)
            continue;
        beginRemoveRows(index, int(row), int(row));
        children.erase(children.begin() + row);
        renumber(children, row);
        endRemoveRows();
    }

    // The listed ones left are in the order of the fresh read, so one walk
    // puts the new ones in their places.
    size_t row = 0;
    for (const Subfolder &folder : fresh) {
        if (row < children.size() && children[row]->name == folder.name) {
            Node &child = *children[row];
            if (child.openable != folder.openable) {
                const QModelIndex childIndex = indexOf(&child);
                if (!folder.openable)
                    forgetChildren(childIndex);
                child.openable = folder.openable;
                Q_EMIT dataChanged(childIndex, childIndex);
            }
            ++row;
            continue;
        }
        beginInsertRows(index, int(row), int(row));
        insertChild(node, row, folder);
        endInsertRows();
        ++row;
    }
}

void FolderTreeModel::setOpenPath(const QString &path)
{
    const QString previous = std::exchange(m_openPath, path);
    announceChain(previous);
    announceChain(path);
}

void FolderTreeModel::announceChain(const QString &path)
{
    for (QModelIndex index = knownIndexForPath(path); index.isValid(); index = index.parent())
        Q_EMIT dataChanged(index, index, { Qt::DecorationRole, Qt::FontRole });
}

void FolderTreeModel::readChildren(Node *node, const QModelIndex &index)
{
    node->read = true;
    const std::vector<Subfolder> found = readSubfolders(node->path);
    if (found.empty())
        return;
    beginInsertRows(index, 0, int(found.size()) - 1);
    for (const Subfolder &folder : found)
        insertChild(node, node->children.size(), folder);
    endInsertRows();
}

FolderTreeModel::Node *FolderTreeModel::insertChild(Node *parent, size_t row,
                                                    const Subfolder &folder)
{
    auto child = std::make_unique<Node>();
    child->name = folder.name;
    child->openable = folder.openable;
    child->path = joined(parent->path, pathText(folder.name));
    child->parent = parent;
    Node *added = child.get();
    parent->children.insert(parent->children.begin() + row, std::move(child));
    renumber(parent->children, row);
    return added;
}

FolderTreeModel::Node *FolderTreeModel::nodeOf(const QModelIndex &index) const
{
    return index.isValid() ? static_cast<Node *>(index.internalPointer()) : nullptr;
}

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

bool FolderTreeModel::hasChildren(const QModelIndex &parent) const
{
    if (!parent.isValid())
        return m_root != nullptr;
    const Node *node = nodeOf(parent);
    return node->openable && (!node->read || !node->children.empty());
}

bool FolderTreeModel::canFetchMore(const QModelIndex &parent) const
{
    const Node *node = nodeOf(parent);
    return node && node->openable && !node->read;
}

void FolderTreeModel::fetchMore(const QModelIndex &parent)
{
    if (Node *node = nodeOf(parent); node && node->openable && !node->read)
        readChildren(node, parent);
}

QVariant FolderTreeModel::data(const QModelIndex &index, int role) const
{
    const Node *node = nodeOf(index);
    if (!node)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return node == m_root.get() ? node->path : displayName(node->name);
    case Qt::DecorationRole:
        return !m_openPath.isEmpty() && isInside(m_openPath, node->path) ? m_openFolderIcon
                                                                         : m_folderIcon;
    case Qt::FontRole:
        if (node->path == m_openPath) {
            QFont bold;
            bold.setBold(true);
            return bold;
        }
        return {};
    case Qt::ToolTipRole:
        // A greyed folder says why it cannot be opened.
        if (node->openable)
            return {};
        return u"このフォルダを開く権限がありません"_s;
    default:
        return {};
    }
}

QVariant FolderTreeModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (section == 0 && orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return u"フォルダ"_s;
    return QAbstractItemModel::headerData(section, orientation, role);
}

Qt::ItemFlags FolderTreeModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags flags = QAbstractItemModel::flags(index);
    if (const Node *node = nodeOf(index); node && !node->openable)
        flags &= ~(Qt::ItemIsEnabled | Qt::ItemIsSelectable); // greyed, and skipped by the keys
    return flags;
}
