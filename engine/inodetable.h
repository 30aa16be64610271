#pragma once

#include <QByteArrayView>

#include <sys/types.h>

#include <vector>

// The inode number of each name of a folder, from one read of it, in one
// flat table keyed by the names' hashes: a folder of 100,000 names is kept
// without a block of memory per name. Names that share a hash are not told
// apart: neither is found.
class InodeTable
{
public:
    void reserve(qsizetype names);
    void add(QByteArrayView name, ino_t inode);
    // 0 where the name was not read, or shares its hash with another.
    ino_t inodeOf(QByteArrayView name) const;
    // Asks for the memory that inodeOf(name) reads, to read it soon.
    void prefetch(QByteArrayView name) const;
    void clear();

private:
    struct Slot
    {
        size_t hash;
        ino_t inode; // 0 while free
    };

    std::vector<Slot> m_slots;
    qsizetype m_count = 0;
};
