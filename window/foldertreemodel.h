#pragma once

#include <QAbstractItemModel>
#include <QIcon>

#include <memory>
#include <vector>

// The folder tree of one volume, its root as the single top item. Each
// folder's subfolders are read when the view first asks for them, in one
// read of the folder, on the calling thread.
class FolderTreeModel : public QAbstractItemModel
{
    Q_OBJECT

public:
    explicit FolderTreeModel(QObject *parent = nullptr);
    ~FolderTreeModel() override;

    QString rootPath() const;
    void setRootPath(const QString &path);

    // The item of a folder inside the root, its ancestors read on the way;
    // invalid when there is none.
    QModelIndex indexForPath(const QString &path);
    QString pathOf(const QModelIndex &index) const;
    // Drops what is known of a folder's subfolders; they are read again
    // when next asked for.
    void forgetChildren(const QModelIndex &index);

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    bool hasChildren(const QModelIndex &parent = {}) const override;
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

private:
    struct Node;
    Node *nodeOf(const QModelIndex &index) const;
    QModelIndex indexOf(Node *node) const;
    void readChildren(Node *node, const QModelIndex &index);
    static Node *addChild(Node *parent, const QString &name);

    std::unique_ptr<Node> m_root;
    QIcon m_folderIcon;
};
