#pragma once

#include "batchinputs.h"
#include "detachedwork.h"
#include "folderidentity.h"

#include <QSet>
#include <QStringList>
#include <QTreeView>

#include <functional>

class FolderTreeModel;
class FolderWatch;
struct FolderWay;
class QTimer;

// Dir1: the folder tree of the volume that holds the open folder. The open
// folder is the one the user opened (double-click or Enter), not one that is
// merely highlighted; it is drawn bold with open folders above it, and its
// path is the tree's tooltip. The open folder and the expanded ones are
// watched, so folders made or deleted by other programs come and go. When
// the open folder itself goes (deleted, moved, its volume unmounted), no
// folder is open until the user opens one: the window never moves to
// another folder by itself. Whatever asks something of a medium (opening,
// checking, watching) runs on a thread nobody waits for, the newest choice
// of folder winning over an earlier one that answers late.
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
    // Opens a folder once it is read, and announces the change; a folder
    // that cannot be opened leaves the tree where it was and is told by
    // openFailed().
    void open(const QString &path);
    // From open() until the folder is open or could not be.
    bool isOpening() const { return m_opening; }
    // Whether the open folder is still the one that was opened; when it is
    // not, it is closed (announced as a change). then gets the answer.
    void confirmOpenFolder(std::function<void(bool stillOpen)> then = {});

    QString folderPath() const override { return m_path; }

    // While a batch works in the open folder, that folder is not watched:
    // every file it renames or makes would queue events for this thread to
    // read. On release it is watched again and its subfolders, where shown,
    // are read afresh, since changes made meanwhile went unseen.
    void pauseWatchingOpenFolder(bool pause);

Q_SIGNALS:
    void changed();
    void openFailed(const QString &path);

protected:
    void resizeEvent(QResizeEvent *event) override;
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex &index,
                                                         const QEvent *event) const override;

private:
    void keepOpenFolderSelected();
    struct Opening;
    void finishOpening(const Opening &opening);
    void openIndex(const QModelIndex &index);
    void closeGoneFolder();
    void highlightNearest(const QString &path);
    QModelIndex revealInTree(const QString &root, const FolderWay &way);
    void watchLater(const QString &folder, std::function<bool()> stillWanted);
    void folderChanged(const QString &folder);
    void refreshChanged();
    void showWholeName(const QModelIndex &index);

    DetachedWork m_work;
    FolderTreeModel *m_model;
    FolderWatch *m_watch;
    QTimer *m_refreshTimer;
    QSet<QString> m_changedFolders;
    QStringList m_volumeRoots;
    QString m_path;
    std::optional<FolderIdentity> m_identity; // of the open folder
    QString m_pausedPath; // the open folder while its watch is paused
    QSet<QString> m_watchesComing; // added on threads, not answered yet
    quint64 m_openSerial = 0; // of the newest open or highlight asked for
    bool m_opening = false;
};
