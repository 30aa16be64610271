#pragma once

#include <QAbstractItemModel>
#include <QIcon>

#include <memory>
#include <vector>

// The folder tree of one volume, its root as the single top item. Each
// folder's subfolders are read when the view first asks for them, in one
// read of the folder, on the calling thread. The open folder is drawn bold
// and it and the folders above it with open icons; folders the user may not
// open are greyed and cannot be expanded.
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

    // The item of a folder inside the root, its ancestors read on the way;
    // invalid when there is none.
    QModelIndex indexForPath(const QString &path);
    // The same among the folders already read, reading nothing.
    QModelIndex knownIndexForPath(const QString &path) const;
    QString pathOf(const QModelIndex &index) const;
    // Drops what is known of a folder's subfolders; they are read again
    // when next asked for.
    void forgetChildren(const QModelIndex &index);
    // Reads a folder's subfolders again if they were read, keeping the
    // items (and so their expanded state) of those still there.
    void refreshChildren(const QModelIndex &index);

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
    void readChildren(Node *node, const QModelIndex &index);
    static Node *insertChild(Node *parent, size_t row, const Subfolder &folder);
    void announceChain(const QString &path);

    std::unique_ptr<Node> m_root;
    QString m_openPath;
    QIcon m_folderIcon;
    QIcon m_openFolderIcon;
};
