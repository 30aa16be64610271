#pragma once

#include <QByteArray>
#include <QHashFunctions>

#include <vector>

// Hashes of names in one flat table of small slots: telling whether a
// large folder may hold a name costs one probe of memory that sits
// together, where a hash of the names themselves would visit each name's
// own block. Only part of each hash is kept, so a hash found says only that
// the name may be there; one not found says for sure that it is not.
class NameHashes
{
public:
    explicit NameHashes(qsizetype expected = 0);

    static size_t hashOf(const QByteArray &name) { return qHash(name); }

    // Returns false where the hash may have been added before.
    bool insert(size_t hash);
    bool contains(size_t hash) const;

private:
    std::vector<quint32> m_slots; // 0 where free
    size_t m_mask;
};
