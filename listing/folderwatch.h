#pragma once

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>

class QSocketNotifier;

// Tells when other programs change the entries of watched folders, through
// inotify: which folder, and whether files or subfolders were among the
// entries that came, went or were renamed. What arrives at once is told at
// once per folder; spreading out the reads that follow is up to the caller.
class FolderWatch : public QObject
{
    Q_OBJECT

public:
    explicit FolderWatch(QObject *parent = nullptr);
    ~FolderWatch() override;

    // false when the system refuses (no inotify, too many watches): the
    // folder is then shown as read, without updates.
    bool watch(const QString &folder);
    void unwatch(const QString &folder);
    void unwatchAll();
    bool isWatching(const QString &folder) const;

    // Drops the changes the system has already queued: a read of the folder
    // made after this call sees them anyway.
    void discardPending();
    // Whether the system has queued changes not yet told.
    bool hasPending() const;

    // Whether the watch on the folder sees every change of its entries:
    // told when the watch was added, so that asking touches no medium.
    bool seesEveryChange(const QString &folder) const;
    // On a medium that only this system's kernel writes, yes; on a share or
    // through FUSE other machines and drivers change it unseen.
    static bool onKernelsOwnMedium(const QString &folder);

Q_SIGNALS:
    void entriesChanged(const QString &folder, bool files, bool subfolders);
    // The folder itself was deleted or moved away.
    void folderGone(const QString &folder);

private:
    void readEvents(bool announce);

    int m_fd;
    QSocketNotifier *m_notifier = nullptr;
    QHash<int, QString> m_folders; // watch descriptor -> folder
    QSet<int> m_seeingEveryChange; // set or cleared for each added watch
};
