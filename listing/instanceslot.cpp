/*
 * Claims the first free one of a row of numbered lock files by trying them in turn.
 */
#include "instanceslot.h"

#include "pathtext.h"

#include <QDir>
#include <QStandardPaths>

#include <fcntl.h>
#include <sys/file.h>

using namespace Qt::StringLiterals;

namespace {

// When all of them are held, the number stays 0 and no lock is kept.
constexpr int slotCount = 64;

} // namespace

InstanceSlot::InstanceSlot()
    : InstanceSlot(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation) + u"/velnix"_s)
{
}

InstanceSlot::InstanceSlot(const QString &folder)
{
    if (folder.isEmpty() || !QDir().mkpath(folder))
        return;
    for (int number = 0; number < slotCount; ++number) {
        const QByteArray path = pathBytes(folder + u"/window-%1.lock"_s.arg(number));
        FileDescriptor lock(
                ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (!lock.isOpen())
            return;
        // LOCK_NB makes a held file fail at once: with 0 and 1 taken, the loop stops at 2. The
        // lock belongs to the open file, so the descriptor moves to m_lock to stay open.
        if (::flock(lock.get(), LOCK_EX | LOCK_NB) == 0) {
            m_lock.emplace(lock.release());
            m_number = number;
            return;
        }
    }
}
