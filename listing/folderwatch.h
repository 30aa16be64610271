#pragma once

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>

class FileDescriptor;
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
    // Adding a watch looks the folder up, which waits for a medium that does
    // not answer. Where this thread must not wait, adder() gives what adds
    // it on another thread, and adopt() takes the watch up here, telling at
    // once of changes that came in between; a watch no longer wanted is
    // dropped instead.
    struct Added
    {
        int descriptor = -1; // none where the system refused
        bool seesEveryChange = false;
    };
    std::function<Added()> adder(const QString &folder) const;
    void adopt(const QString &folder, const Added &added);
    void drop(const Added &added);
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

    // Shared with adders that may outlive the watch: the system's watch
    // queue, and how many adds of each watch descriptor are on their way
    // (the system hands the same one to every add of a folder), so that
    // one let go does not take the watch from another.
    const std::shared_ptr<const FileDescriptor> m_inotify;
    struct AddsInHand;
    const std::shared_ptr<AddsInHand> m_addsInHand;
    bool isBeingAdded(int descriptor) const;
    void removeWatch(int descriptor);
    const int m_fd;
    QSocketNotifier *m_notifier = nullptr;
    QHash<int, QString> m_folders; // watch descriptor -> folder
    QSet<int> m_seeingEveryChange; // set or cleared for each added watch
    // Watches that told of changes before they were adopted.
    QSet<int> m_toldBeforeAdopted;
};
