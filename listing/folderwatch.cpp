/*
 * Turns the inotify events of watched folders into one signal per changed folder. A watch is added
 * in two steps: the closure from adder(), which may run on another thread, and then adopt() or
 * drop() on the object's own thread; watch() runs the closure and adopt() in a row. The inotify
 * descriptor and the counts of adds in hand are shared with those closures, so both live on while
 * a closure is still held. Events are read when the notifier fires, or by discardPending(), which
 * empties the queue without emitting a signal.
 */
#include "folderwatch.h"

#include "filedescriptor.h"
#include "mediumkind.h"
#include "pathtext.h"

#include <QMap>
#include <QMutex>
#include <QSocketNotifier>

#include <cerrno>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// Only events of the folder itself: asking for events of its entries (as
// IN_ATTRIB does) makes the kernel mark every entry it holds, some 20 ms for
// a folder of 100,000 files each time a watch is added.
constexpr uint32_t entryEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
// IN_ONLYDIR is a flag for the add rather than an event: a path that is not a folder is refused.
constexpr uint32_t watchedEvents = entryEvents | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

} // namespace

// The mutex is needed because counts go up on the thread that adds and down on the one that adopts
// or drops.
struct FolderWatch::AddsInHand
{
    QMutex mutex;
    QHash<int, int> counts; // watch descriptor -> adds not yet adopted or dropped

    // Each add is adopted or dropped once; its count goes then.
    void settle(int descriptor)
    {
        const QMutexLocker locker(&mutex);
        // Two adds of one folder count 2, then 1, and then the entry goes, so that contains()
        // alone tells whether an add is in hand.
        if (--counts[descriptor] <= 0)
            counts.remove(descriptor);
    }
};

// m_fd is taken from m_inotify, which is declared before it and so initialised first. IN_NONBLOCK
// lets the loop in readEvents() end with EAGAIN instead of waiting for the next event.
FolderWatch::FolderWatch(QObject *parent)
    : QObject(parent),
      m_inotify(std::make_shared<const FileDescriptor>(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))),
      m_addsInHand(std::make_shared<AddsInHand>()), m_fd(m_inotify->get())
{
    if (m_fd < 0)
        return; // no inotify: folders are shown as read, without updates
    m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] { readEvents(true); });
}

FolderWatch::~FolderWatch() = default;

bool FolderWatch::watch(const QString &folder)
{
    const Added added = adder(folder)();
    adopt(folder, added);
    return added.descriptor >= 0;
}

std::function<FolderWatch::Added()> FolderWatch::adder(const QString &folder) const
{
    // Captures shared pointers and the path's bytes but not this, so the closure may run after the
    // object is gone.
    return [inotify = m_inotify, adds = m_addsInHand, path = pathBytes(folder)]() -> Added {
        if (!inotify->isOpen())
            return {};
        const int wd = ::inotify_add_watch(inotify->get(), path.constData(), watchedEvents);
        if (wd < 0)
            return {};
        {
            const QMutexLocker locker(&adds->mutex);
            ++adds->counts[wd];
        }
        return { wd, MediumKind::ofPath(path).kernelsOwn };
    };
}

bool FolderWatch::isBeingAdded(int descriptor) const
{
    const QMutexLocker locker(&m_addsInHand->mutex);
    return m_addsInHand->counts.contains(descriptor);
}

// The system's watch goes only when no add of it is on its way.
void FolderWatch::removeWatch(int descriptor)
{
    if (!isBeingAdded(descriptor))
        ::inotify_rm_watch(m_fd, descriptor);
}

void FolderWatch::adopt(const QString &folder, const Added &added)
{
    if (added.descriptor < 0)
        return;
    m_addsInHand->settle(added.descriptor);
    m_folders.insert(added.descriptor, folder);
    if (added.seesEveryChange)
        m_seeingEveryChange.insert(added.descriptor);
    else
        m_seeingEveryChange.remove(added.descriptor);
    // Events read before the adoption left only their descriptor behind, not their kind, so files
    // and subfolders are both told as changed.
    if (m_toldBeforeAdopted.remove(added.descriptor))
        Q_EMIT entriesChanged(folder, true, true);
}

void FolderWatch::drop(const Added &added)
{
    if (added.descriptor < 0)
        return;
    // Settled first: with this add still counted, removeWatch() below would leave the system's
    // watch in place.
    m_addsInHand->settle(added.descriptor);
    // The same folder watched meanwhile, or about to be, has the same
    // descriptor: it stays.
    if (!m_folders.contains(added.descriptor)) {
        removeWatch(added.descriptor);
        // Another add of the same descriptor still needs the mark, which its adopt() turns into a
        // signal.
        if (!isBeingAdded(added.descriptor))
            m_toldBeforeAdopted.remove(added.descriptor);
    }
}

// Goes through the whole hash, since it is keyed by descriptor and one path can stand under two of
// them, as when a folder was replaced by a new one of the same name. What stays in
// m_seeingEveryChange does no harm: seesEveryChange() looks only at descriptors in m_folders, and
// adopt() sets or clears the mark anew.
void FolderWatch::unwatch(const QString &folder)
{
    for (auto it = m_folders.begin(); it != m_folders.end();) {
        if (it.value() == folder) {
            removeWatch(it.key());
            it = m_folders.erase(it);
        } else {
            ++it;
        }
    }
}

void FolderWatch::unwatchAll()
{
    for (auto it = m_folders.cbegin(); it != m_folders.cend(); ++it)
        removeWatch(it.key());
    m_folders.clear();
}

bool FolderWatch::isWatching(const QString &folder) const
{
    for (const QString &watched : m_folders)
        if (watched == folder)
            return true;
    return false;
}

void FolderWatch::discardPending()
{
    if (m_fd >= 0)
        readEvents(false);
}

bool FolderWatch::hasPending() const
{
    int queued = 0;
    // FIONREAD gives the number of bytes waiting. A failed query counts as pending, so the caller
    // does not take the folder for unchanged.
    return m_fd >= 0 && (::ioctl(m_fd, FIONREAD, &queued) != 0 || queued > 0);
}

bool FolderWatch::seesEveryChange(const QString &folder) const
{
    for (auto it = m_folders.cbegin(); it != m_folders.cend(); ++it)
        if (it.value() == folder && m_seeingEveryChange.contains(it.key()))
            return true;
    return false;
}

bool FolderWatch::onKernelsOwnMedium(const QString &folder)
{
    return MediumKind::ofPath(pathBytes(folder)).kernelsOwn;
}

void FolderWatch::readEvents(bool announce)
{
    struct Change
    {
        bool files = false;
        bool subfolders = false;
    };
    QMap<QString, Change> changes;
    QStringList gone;
    // The kernel hands over whole events only, so none is cut at the end of the buffer.
    alignas(inotify_event) char buffer[16 * 1024];
    for (;;) {
        const ssize_t got = ::read(m_fd, buffer, sizeof buffer);
        if (got <= 0) {
            if (got < 0 && errno == EINTR)
                continue;
            break; // EAGAIN: all read
        }
        for (ssize_t offset = 0; offset < got;) {
            const auto *event = reinterpret_cast<const inotify_event *>(buffer + offset);
            offset += ssize_t(sizeof(inotify_event)) + event->len;
            // An overflow event carries the descriptor -1, which belongs to no folder, so it has
            // to be handled before the lookup.
            if (event->mask & IN_Q_OVERFLOW) {
                // Changes were lost: every folder may have changed in any way.
                for (const QString &folder : std::as_const(m_folders))
                    changes[folder] = { true, true };
                continue;
            }
            const auto folder = m_folders.constFind(event->wd);
            if (folder == m_folders.cend()) {
                // A watch already dropped, or one not yet adopted.
                if (!(event->mask & IN_IGNORED))
                    m_toldBeforeAdopted.insert(event->wd);
                continue;
            }
            // The system has already removed this watch, so only the entry here goes. A deleted
            // folder is still told, since its path was copied to gone before.
            if (event->mask & IN_IGNORED) {
                m_folders.erase(folder);
                continue;
            }
            if (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF)) {
                gone.append(*folder);
                continue;
            }
            // A file created and a subfolder removed in the same folder set both flags and end in
            // a single signal.
            Change &change = changes[*folder];
            if (event->mask & IN_ISDIR)
                change.subfolders = true;
            else
                change.files = true;
        }
    }
    if (!announce)
        return;
    // Signals wait until all events are read: a slot may call watch() or unwatch(), which change
    // m_folders, while the loops above hold iterators into it.
    for (auto it = changes.cbegin(); it != changes.cend(); ++it)
        if (it->files || it->subfolders)
            Q_EMIT entriesChanged(it.key(), it->files, it->subfolders);
    for (const QString &folder : std::as_const(gone))
        Q_EMIT folderGone(folder);
}
