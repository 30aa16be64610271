#pragma once

#include "detachedwork.h"

#include <QAbstractItemModel>
#include <QIcon>

#include <functional>
#include <memory>
#include <vector>

// The folder tree of one volume, its root as the single top item. Each
// folder's subfolders are read when the view first asks for them, in one
// read of the folder on a thread that nobody waits for: a medium that does
// not answer leaves the folder without subfolders until it does. The open
// folder is drawn bold and it and the folders above it with open icons;
// folders the user may not open are greyed and cannot be expanded.
struct FolderWay;
struct Subfolder;

class FolderTreeModel : public QAbstractItemModel
{
    Q_OBJECT

public:
    // The icons come from the view's style; the model picks one per folder.
    FolderTreeModel(const QIcon &folderIcon, const QIcon &openFolderIcon,
                    QObject *parent = nullptr);
    ~FolderTreeModel() override;

    QString rootPath() const;
    void setRootPath(const QString &path);

    // The folders on the way from root to path (path itself not included)
    // whose subfolders the tree of that root has not read: all of them when
    // it shows another root.
    QStringList unreadOnTheWay(const QString &root, const QString &path) const;
    // The item of the folder a way was read to, the subfolders read on the
    // way taken in; invalid when it is not there or outside the root.
    QModelIndex indexForPath(const FolderWay &way);
    // The same among the folders already read, reading nothing.
    QModelIndex knownIndexForPath(const QString &path) const;
    QString pathOf(const QModelIndex &index) const;
    // Drops what is known of a folder's subfolders; they are read again
    // when next asked for.
    void forgetChildren(const QModelIndex &index);
    // Reads a folder's subfolders again if they were read, keeping the
    // items (and so their expanded state) of those still there. The read
    // runs on a thread; its answer is taken in when it comes.
    void refreshChildren(const QModelIndex &index);
    // Whether reads asked for have not answered yet.
    bool isReading() const { return m_readsInHand > 0; }

    QString openPath() const { return m_openPath; }
    void setOpenPath(const QString &path);

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    bool hasChildren(const QModelIndex &parent = {}) const override;
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    // The column's title, which a screen reader reads although the header
    // is not shown.
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    // What the model keeps of a folder.
    struct Node;

private:
    Node *nodeOf(const QModelIndex &index) const;
    QModelIndex indexOf(Node *node) const;
    Node *knownNode(const QString &path) const;
    void takeChildren(Node *node, const std::vector<Subfolder> &found);
    void takeRefresh(Node *node, const std::vector<Subfolder> &fresh,
                     const QList<QByteArray> &hiddenShown, const QList<QByteArray> &hiddenThere);
    static Node *insertChild(Node *parent, size_t row, const Subfolder &folder);
    void announceChain(const QString &path);
    template<typename Result>
    void readOnThread(const QString &path, std::function<Result()> read,
                      std::function<void(Node *, Result)> take);

    DetachedWork m_work;
    int m_readsInHand = 0;
    quint64 m_rootSerial = 0; // answers for a root shown before are let go
    std::unique_ptr<Node> m_root;
    QString m_openPath;
    QIcon m_folderIcon;
    QIcon m_openFolderIcon;
};
