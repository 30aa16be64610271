/*
 * Places each hash by linear probing in a power-of-two number of slots, where an inode of 0 marks
 * a free slot and ends a probe. Adding and looking up walk the same path, and single slots are
 * never freed, so no path is cut short.
 */
#include "inodetable.h"

#include <QHashFunctions>

#include <bit>

namespace {

// Marks a hash that more than one name has.
constexpr ino_t shared = ~ino_t(0);

} // namespace

void InodeTable::reserve(qsizetype names)
{
    // At most half full, so that a probe ends soon.
    const size_t wanted = std::bit_ceil(size_t(std::max<qsizetype>(names, 4)) * 2);
    if (wanted <= m_slots.size())
        return;
    std::vector<Slot> old = std::exchange(m_slots, std::vector<Slot>(wanted, Slot { 0, 0 }));
    const size_t mask = m_slots.size() - 1;
    for (const Slot &slot : old) {
        if (slot.inode == 0)
            continue;
        // The names are not kept, so the stored hash gives the place under the new mask.
        size_t i = slot.hash & mask;
        while (m_slots[i].inode != 0)
            i = (i + 1) & mask;
        m_slots[i] = slot;
    }
}

void InodeTable::add(QByteArrayView name, ino_t inode)
{
    if (inode == 0 || inode == shared)
        return; // a number that tells nothing
    // The first name makes 2048 slots; the 1025th would fill more than half of them, and makes it
    // 4096.
    if (size_t(m_count + 1) * 2 > m_slots.size())
        reserve(std::max<qsizetype>(m_count * 2, 1024));
    const size_t hash = qHash(name);
    const size_t mask = m_slots.size() - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
        Slot &slot = m_slots[i];
        if (slot.inode == 0) {
            slot = { hash, inode };
            ++m_count;
            return;
        }
        if (slot.hash == hash) {
            // The slot stays taken, so a third name with this hash ends here too. The same name
            // added twice is also marked, and no longer found.
            slot.inode = shared;
            return;
        }
    }
}

ino_t InodeTable::inodeOf(QByteArrayView name) const
{
    // Without slots, the mask below would wrap round to all ones.
    if (m_slots.empty())
        return 0;
    const size_t hash = qHash(name);
    const size_t mask = m_slots.size() - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
        const Slot &slot = m_slots[i];
        if (slot.inode == 0)
            return 0;
        if (slot.hash == hash)
            return slot.inode == shared ? 0 : slot.inode;
    }
}

void InodeTable::prefetch(QByteArrayView name) const
{
    if (!m_slots.empty())
        __builtin_prefetch(&m_slots[qHash(name) & (m_slots.size() - 1)]);
}

void InodeTable::clear()
{
    m_slots.clear();
    m_count = 0;
}
