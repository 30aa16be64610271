/*
 * Keeps a folder tree for Qt's views as owned nodes, whose addresses the model indexes carry.
 * Subfolders come in when a view fetches them, when indexForPath() places a way that was read
 * elsewhere, or when a refresh merges a new read into the rows already there. Threads work on
 * copies only; their answers come back through readOnThread(), which finds the node again by its
 * path and drops what was asked under an earlier root. Changes to children stand between Qt's
 * begin and end calls, and cached row numbers are put right before the end call.
 */
#include "foldertreemodel.h"

#include "displayname.h"
#include "folderentry.h"
#include "folderway.h"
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
    // Null for the root, which makes parent() give an invalid index there.
    Node *parent = nullptr;
    // The position in the parent's children, cached so that indexOf() needs no search; renumber()
    // must follow each shift.
    int row = 0;
    // True for an empty folder too, once its answer is in; while false, there are no children.
    bool read = false;
    bool reading = false; // asked for, not answered yet
    bool refreshing = false; // read again, not answered yet
    bool refreshAgain = false; // asked for again meanwhile
    bool openable = true;
    // Held by pointer so that growing or shifting the vector leaves the nodes where they are, as
    // indexes point at them.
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
    // The slash keeps "/home2" from counting as inside "/home"; "/" already ends in one and gets
    // no second.
    return path.startsWith(folder.endsWith(u'/') ? folder : folder + u'/');
}

// The root's path as the start of the paths inside it.
QString rootPrefix(const QString &root)
{
    return root.endsWith(u'/') ? root : root + u'/';
}

// Every row from the given one on has shifted by an insertion or removal; those before it still
// hold their numbers.
void renumber(std::vector<std::unique_ptr<FolderTreeModel::Node>> &children, size_t from)
{
    for (size_t row = from; row < children.size(); ++row)
        children[row]->row = int(row);
}

} // namespace

FolderTreeModel::FolderTreeModel(const QIcon &folderIcon, const QIcon &openFolderIcon,
                                 QObject *parent)
    : QAbstractItemModel(parent), m_work(this), m_folderIcon(folderIcon),
      m_openFolderIcon(openFolderIcon)
{
}

FolderTreeModel::~FolderTreeModel() = default;

QString FolderTreeModel::rootPath() const
{
    return m_root ? m_root->path : QString();
}

// The old nodes are freed inside the reset, after which views no longer use indexes pointing at
// them. The raised serial makes readOnThread() drop answers still on their way, even when the same
// path is set again.
void FolderTreeModel::setRootPath(const QString &path)
{
    beginResetModel();
    ++m_rootSerial;
    m_root = std::make_unique<Node>();
    m_root->name = pathBytes(path);
    m_root->path = path;
    endResetModel();
}

// Lists the folders whose subfolders must be read before path can be placed, from the root down,
// path itself left out. With root "/" read, "/usr" unread and path "/usr/share/doc", the result is
// "/usr" and "/usr/share".
QStringList FolderTreeModel::unreadOnTheWay(const QString &root, const QString &path) const
{
    if (path == root || !isInside(path, root))
        return {};
    QStringList unread;
    // For a root other than the present one nothing is known yet, so every folder on the way
    // counts as unread.
    const Node *node = m_root && m_root->path == root ? m_root.get() : nullptr;
    QString folder = root;
    const QStringList names = path.mid(rootPrefix(root).size()).split(u'/', Qt::SkipEmptyParts);
    for (qsizetype i = 0; i < names.size(); ++i) {
        if (!node || !node->read)
            unread.append(folder);
        if (node) {
            const QByteArray bytes = pathBytes(names[i]);
            auto found = std::find_if(node->children.begin(), node->children.end(),
                                      [&](const auto &child) { return child->name == bytes; });
            // Once a name is not found, the rest of the way has no nodes, and each folder further
            // down is listed as unread.
            node = found != node->children.end() ? found->get() : nullptr;
        }
        folder = joined(folder, names[i]);
    }
    return unread;
}

// Takes reads from the way instead of starting any, so it answers at once. It returns an invalid
// index when a needed read is missing or the folder is not there, but children taken in before
// that stay in the tree.
QModelIndex FolderTreeModel::indexForPath(const FolderWay &way)
{
    if (!m_root || !way.identity || !isInside(way.folder, m_root->path))
        return {};
    Node *node = m_root.get();
    // For the root itself, mid() starts past the end and gives no names, so the loop is skipped
    // and the root's index returned.
    for (const QString &name :
         way.folder.mid(rootPrefix(m_root->path).size()).split(u'/', Qt::SkipEmptyParts)) {
        if (!node->read) {
            const auto read = way.subfolders.constFind(node->path);
            if (read == way.subfolders.cend())
                return {}; // read by nobody yet
            // This also marks the node as read, so a fetch still on its way for it is ignored when
            // it answers.
            takeChildren(node, *read);
        }
        const QByteArray bytes = pathBytes(name);
        auto found = std::find_if(node->children.begin(), node->children.end(),
                                  [&](const auto &child) { return child->name == bytes; });
        if (found != node->children.end()) {
            node = found->get();
            continue;
        }
        // Hidden folders are not listed, but one that is asked for by its
        // path gets its place in the tree, after the listed ones.
        if (!way.foldersThere.contains(joined(node->path, name)))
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
    return indexOf(knownNode(path));
}

// Walks only nodes already in the tree and never reads or inserts, so null means not in the tree,
// not absent from the disk.
FolderTreeModel::Node *FolderTreeModel::knownNode(const QString &path) const
{
    if (!m_root || !isInside(path, m_root->path))
        return nullptr;
    Node *node = m_root.get();
    for (const QString &name :
         path.mid(rootPrefix(m_root->path).size()).split(u'/', Qt::SkipEmptyParts)) {
        const QByteArray bytes = pathBytes(name);
        auto found = std::find_if(node->children.begin(), node->children.end(),
                                  [&](const auto &child) { return child->name == bytes; });
        if (found == node->children.end())
            return nullptr;
        node = found->get();
    }
    return node;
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
    // An empty folder would announce the rows 0 to -1, which Qt does not accept.
    if (!node->children.empty()) {
        beginRemoveRows(index, 0, int(node->children.size()) - 1);
        node->children.clear();
        endRemoveRows();
    }
    // With both flags cleared the folder can be fetched again. If an earlier fetch is still out,
    // the first answer to come fills the folder and the second is ignored.
    node->read = false;
    node->reading = false;
}

void FolderTreeModel::refreshChildren(const QModelIndex &index)
{
    Node *node = nodeOf(index);
    if (!node || !node->read)
        return; // read when first asked for
    // One read per folder at a time, its answers in order; asked again
    // meanwhile, it is read once more after.
    if (node->refreshing) {
        node->refreshAgain = true;
        return;
    }
    node->refreshing = true;
    // Hidden folders are not in a listing, so each one shown has to be looked up by its own path.
    QList<QByteArray> hiddenShown;
    for (const auto &child : node->children)
        if (child->name.startsWith('.'))
            hiddenShown.append(pathBytes(child->path));
    // The list that was looked up travels with the answer, because takeRefresh() must tell a
    // hidden folder found gone from one shown only since.
    struct Fresh
    {
        std::vector<Subfolder> listed;
        QList<QByteArray> hiddenShown, hiddenThere;
    };
    readOnThread<Fresh>(
            node->path,
            [path = node->path, hiddenShown] {
                // A hidden folder opened by its path stays while it exists.
                QList<QByteArray> hiddenThere;
                for (const QByteArray &hidden : hiddenShown)
                    if (pathIsOfKind(hidden, S_IFDIR))
                        hiddenThere.append(hidden);
                return Fresh { readSubfolders(path), hiddenShown, hiddenThere };
            },
            [this](Node *node, Fresh fresh) {
                node->refreshing = false;
                // Forgotten meanwhile, the folder has no rows to merge into and waits for its next
                // fetch.
                if (node->read)
                    takeRefresh(node, fresh.listed, fresh.hiddenShown, fresh.hiddenThere);
                // The flag is cleared before asking, so many requests during one read lead to a
                // single further read.
                if (std::exchange(node->refreshAgain, false))
                    refreshChildren(indexOf(node));
            });
}

// Hidden folders shown since the read was asked for stay: it did not look
// at them.
void FolderTreeModel::takeRefresh(Node *node, const std::vector<Subfolder> &fresh,
                                  const QList<QByteArray> &hiddenShown,
                                  const QList<QByteArray> &hiddenThere)
{
    // Stays valid throughout: only rows below this node change, not its own row.
    const QModelIndex index = indexOf(node);
    auto &children = node->children;

    // Those gone first.
    for (size_t row = children.size(); row-- > 0;) {
        // Going from the last row to the first, a removal does not shift the rows still to be
        // looked at.
        const Node &child = *children[row];
        const bool listed = std::any_of(fresh.begin(), fresh.end(),
                                        [&](const Subfolder &f) { return f.name == child.name; });
        const QByteArray path = pathBytes(child.path);
        // A hidden folder missing from both lists was shown after the read was asked for and
        // stays; one in hiddenShown but not in hiddenThere has gone.
        if (listed || hiddenThere.contains(path)
            || (child.name.startsWith('.') && !hiddenShown.contains(path)))
            continue;
        beginRemoveRows(index, int(row), int(row));
        children.erase(children.begin() + row);
        // Views may ask for indexes as soon as endRemoveRows() tells them, so the numbers must be
        // right by then.
        renumber(children, row);
        endRemoveRows();
    }
    // The listed ones left are in the order of the fresh read, so one walk
    // puts the new ones in their places.
    size_t row = 0;
    // With the rows a, c, .x and a fresh read of a, b, c: a matches at 0, b goes in at 1, c
    // matches at 2, and .x keeps its place at the end.
    for (const Subfolder &folder : fresh) {
        if (row < children.size() && children[row]->name == folder.name) {
            Node &child = *children[row];
            if (child.openable != folder.openable) {
                const QModelIndex childIndex = indexOf(&child);
                // What was read below a folder that no longer opens is dropped; should it open
                // again, it is fetched anew.
                if (!folder.openable)
                    forgetChildren(childIndex);
                child.openable = folder.openable;
                // No roles are named, which tells views that all may have changed: flags and
                // tooltip both depend on openable.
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
    // Set before anything is announced, since views answer dataChanged by calling data(), which
    // reads m_openPath. The previous chain is announced too, so that its icons and bold name go
    // back.
    const QString previous = std::exchange(m_openPath, path);
    announceChain(previous);
    announceChain(path);
}

void FolderTreeModel::announceChain(const QString &path)
{
    // Climbs to the root because the folders above the open one show the open icon as well. An
    // empty path has no index and announces nothing.
    for (QModelIndex index = knownIndexForPath(path); index.isValid(); index = index.parent())
        Q_EMIT dataChanged(index, index, { Qt::DecorationRole, Qt::FontRole });
}

// The node must have no children yet: the rows announced start at 0, and callers check that it is
// unread.
void FolderTreeModel::takeChildren(Node *node, const std::vector<Subfolder> &found)
{
    // Set before the early return, so that an empty folder is not fetched again and again.
    node->read = true;
    node->reading = false;
    if (found.empty())
        return;
    beginInsertRows(indexOf(node), 0, int(found.size()) - 1);
    for (const Subfolder &folder : found)
        insertChild(node, node->children.size(), folder);
    endInsertRows();
}

// The answer is taken in if the folder is still in the tree of the same
// root; a folder read afresh meanwhile keeps what it has.
template<typename Result>
void FolderTreeModel::readOnThread(const QString &path, std::function<Result()> read,
                                   std::function<void(Node *, Result)> take)
{
    ++m_readsInHand;
    // The serial is copied when the read starts and compared when it answers, so a change of root
    // in between shows.
    m_work.run<Result>(std::move(read),
                       [this, path, serial = m_rootSerial, take = std::move(take)](Result result) {
                           // Counted down before any return, so that dropped answers do not leave
                           // the count too high.
                           --m_readsInHand;
                           if (serial != m_rootSerial)
                               return;
                           // Looked up by path because a node pointer kept since the start could
                           // point at a node removed meanwhile.
                           if (Node *node = knownNode(path))
                               take(node, std::move(result));
                       });
}

// Callers announce the row with beginInsertRows() first and call endInsertRows() after; this only
// changes the nodes.
FolderTreeModel::Node *FolderTreeModel::insertChild(Node *parent, size_t row,
                                                    const Subfolder &folder)
{
    auto child = std::make_unique<Node>();
    child->name = folder.name;
    child->openable = folder.openable;
    child->path = joined(parent->path, pathText(folder.name));
    child->parent = parent;
    // Taken before the move, which leaves child empty.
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
    // Null becomes an invalid index, which serves both as the root's parent and as "not in the
    // tree".
    return node ? createIndex(node->row, 0, node) : QModelIndex();
}

QModelIndex FolderTreeModel::index(int row, int column, const QModelIndex &parent) const
{
    if (column != 0 || row < 0)
        return {};
    // The root is a visible row of its own, the single one below Qt's invalid index.
    if (!parent.isValid())
        return row == 0 && m_root ? indexOf(m_root.get()) : QModelIndex();
    const Node *node = nodeOf(parent);
    // Negative rows were turned away above; cast to size_t, they would become huge numbers.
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
    // Zero for a folder not read yet; hasChildren() is what lets a view offer to expand it.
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
    // An unread folder is taken to have subfolders until its read says otherwise; one that cannot
    // be opened offers none.
    return node->openable && (!node->read || !node->children.empty());
}

bool FolderTreeModel::canFetchMore(const QModelIndex &parent) const
{
    const Node *node = nodeOf(parent);
    return node && node->openable && !node->read && !node->reading;
}

void FolderTreeModel::fetchMore(const QModelIndex &parent)
{
    Node *node = nodeOf(parent);
    // The test of canFetchMore() is repeated so that a direct call cannot start a second read.
    if (!node || !node->openable || node->read || node->reading)
        return;
    node->reading = true;
    readOnThread<std::vector<Subfolder>>(
            node->path, [path = node->path] { return readSubfolders(path); },
            [this](Node *node, std::vector<Subfolder> found) {
                // indexForPath() may have filled the folder while this read was out; taking both
                // would list every subfolder twice.
                if (!node->read)
                    takeChildren(node, found);
            });
}

QVariant FolderTreeModel::data(const QModelIndex &index, int role) const
{
    const Node *node = nodeOf(index);
    if (!node)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        // The root's name is its whole path, shown as it is; other folders show only their own
        // name.
        return node == m_root.get() ? node->path : displayName(node->name);
    case Qt::DecorationRole:
        // With "/usr/share" open, the folders "/", "/usr" and "/usr/share" get the open icon, and
        // "/usr/lib" does not.
        return !m_openPath.isEmpty() && isInside(m_openPath, node->path) ? m_openFolderIcon
                                                                         : m_folderIcon;
    case Qt::FontRole:
        if (node->path == m_openPath) {
            // Only the weight is set, so Qt's standard delegate takes family and size from the
            // view's font.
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
