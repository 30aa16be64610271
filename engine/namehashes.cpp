#include "namehashes.h"

#include <algorithm>
#include <bit>

namespace {

// The part of a hash that is kept: the other part chose the slot. Never 0,
// which marks a free slot.
quint32 keptOf(size_t hash)
{
    return std::max(quint32(quint64(hash) >> 32), quint32(1));
}

} // namespace

NameHashes::NameHashes(qsizetype expected)
    // At most half full, so that a probe ends soon.
    : m_slots(std::bit_ceil(size_t(std::max<qsizetype>(expected, 4)) * 2), 0),
      m_mask(m_slots.size() - 1)
{
}

bool NameHashes::insert(size_t hash)
{
    const quint32 kept = keptOf(hash);
    for (size_t i = hash & m_mask;; i = (i + 1) & m_mask) {
        if (m_slots[i] == 0) {
            m_slots[i] = kept;
            return true;
        }
        if (m_slots[i] == kept)
            return false;
    }
}

bool NameHashes::contains(size_t hash) const
{
    const quint32 kept = keptOf(hash);
    for (size_t i = hash & m_mask;; i = (i + 1) & m_mask) {
        if (m_slots[i] == 0)
            return false;
        if (m_slots[i] == kept)
            return true;
    }
}
