#pragma once

#include "batchinputs.h"
#include "folderidentity.h"

#include <QSet>
#include <QStringList>
#include <QTreeView>

class FolderTreeModel;
class FolderWatch;
class QTimer;

// Dir1: the folder tree of the volume that holds the open folder. The open
// folder is the one the user opened (double-click or Enter), not one that is
// merely highlighted; it is drawn bold with open folders above it, and its
// path is the tree's tooltip. The open folder and the expanded ones are
// watched, so folders made or deleted by other programs come and go. When
// the open folder itself goes (deleted, moved, its volume unmounted), no
// folder is open until the user opens one: the window never moves to
// another folder by itself.
class FolderListBox : public QTreeView, public FolderView
{
    Q_OBJECT

public:
    explicit FolderListBox(QWidget *parent = nullptr);

    // Roots of the volumes, so that the tree shows the one that holds the
    // open folder.
    void setVolumeRoots(const QStringList &roots);

    // The open folder; empty when none is open.
    QString path() const { return m_path; }
    // Opens a folder and announces the change. A folder that cannot be
    // opened leaves the list where it was and returns false.
    bool setPath(const QString &path);
    // Whether the open folder is still the one that was opened; when it is
    // not, it is closed (announced as a change) and false is returned.
    bool confirmOpenFolder();

    QString folderPath() const override { return m_path; }

    // While a batch works in the open folder, that folder is not watched:
    // every file it renames or makes would queue events for this thread to
    // read. On release it is watched again and its subfolders, where shown,
    // are read afresh, since changes made meanwhile went unseen.
    void pauseWatchingOpenFolder(bool pause);

Q_SIGNALS:
    void changed();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void openIndex(const QModelIndex &index);
    void closeGoneFolder();
    void highlightNearest(const QString &path);
    QModelIndex revealInTree(const QString &folder);
    void folderChanged(const QString &folder);
    void refreshChanged();
    void showWholeName(const QModelIndex &index);

    FolderTreeModel *m_model;
    FolderWatch *m_watch;
    QTimer *m_refreshTimer;
    QSet<QString> m_changedFolders;
    QStringList m_volumeRoots;
    QString m_path;
    std::optional<FolderIdentity> m_identity; // of the open folder
    QString m_pausedPath; // the open folder while its watch is paused
};
