// Reads the log that the kernel's log-writes target keeps of every write to
// a disk, and replays it onto a copy of that disk as it was when logging
// began, so that the disk can be looked at as a power cut at any point of
// the log would have left it:
//   replaylog LOG list
//     one line per entry: its number, what it is (w write, d discard,
//     f flush, u write that bypasses the cache, m mark; a flush that carries
//     data is "wf"), its first sector, its sector count and a mark's text
//   replaylog LOG replay DISK FROM TO
//     writes entries FROM to TO - 1 onto DISK
//
// The log's layout (drivers/md/dm-log-writes.c): a super block in the first
// sector, then for each entry a sector holding its header (and a mark's
// text), followed by the data written, except for discards. Numbers are
// little-endian; sectors count in the logged disk's sector size.

#include <endian.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr uint64_t logMagic = 0x6a736677736872;
constexpr uint64_t logVersion = 1;

enum Flag : uint64_t {
    Flush = 1 << 0,
    Fua = 1 << 1,
    Discard = 1 << 2,
    Mark = 1 << 3,
};

struct Entry
{
    uint64_t sector = 0;
    uint64_t count = 0;
    uint64_t flags = 0;
    std::string mark;
    off_t data = 0; // where its data lies in the log
};

[[noreturn]] void fail(const char *what, const char *name)
{
    std::fprintf(stderr, "replaylog: %s: %s: %s\n", what, name, std::strerror(errno));
    std::exit(1);
}

[[noreturn]] void refuse(const char *why)
{
    std::fprintf(stderr, "replaylog: %s\n", why);
    std::exit(1);
}

void readExactly(int file, void *buffer, size_t size, off_t offset, const char *name)
{
    auto *bytes = static_cast<char *>(buffer);
    while (size > 0) {
        const ssize_t got = ::pread(file, bytes, size, offset);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            fail("cannot read", name);
        if (got == 0)
            refuse("the log ends before its last entry");
        bytes += got;
        size -= size_t(got);
        offset += got;
    }
}

void writeExactly(int file, const char *bytes, size_t size, off_t offset, const char *name)
{
    while (size > 0) {
        const ssize_t put = ::pwrite(file, bytes, size, offset);
        if (put < 0 && errno == EINTR)
            continue;
        if (put < 0)
            fail("cannot write", name);
        bytes += put;
        size -= size_t(put);
        offset += put;
    }
}

uint64_t number(const unsigned char *bytes)
{
    uint64_t value;
    std::memcpy(&value, bytes, sizeof value);
    return le64toh(value);
}

struct Log
{
    uint32_t sectorSize = 0;
    std::vector<Entry> entries;
};

Log readLog(int file, const char *name)
{
    unsigned char super[28];
    readExactly(file, super, sizeof super, 0, name);
    if (number(super) != logMagic || number(super + 8) != logVersion)
        refuse("not a log of the log-writes target");
    Log log;
    const uint64_t entryCount = number(super + 16);
    uint32_t sectorSize;
    std::memcpy(&sectorSize, super + 24, sizeof sectorSize);
    log.sectorSize = le32toh(sectorSize);
    if (log.sectorSize < 512 || (log.sectorSize & (log.sectorSize - 1)) != 0)
        refuse("the log names no sector size");

    std::vector<unsigned char> header(log.sectorSize);
    off_t position = log.sectorSize;
    for (uint64_t i = 0; i < entryCount; ++i) {
        readExactly(file, header.data(), header.size(), position, name);
        Entry entry;
        entry.sector = number(header.data());
        entry.count = number(header.data() + 8);
        entry.flags = number(header.data() + 16);
        const uint64_t textSize = number(header.data() + 24);
        if (entry.flags & Mark) {
            if (textSize > log.sectorSize - 32)
                refuse("a mark longer than its sector");
            entry.mark.assign(reinterpret_cast<const char *>(header.data() + 32), textSize);
        }
        position += log.sectorSize;
        entry.data = position;
        if (!(entry.flags & Discard))
            position += off_t(entry.count * log.sectorSize);
        log.entries.push_back(std::move(entry));
    }
    return log;
}

std::string kind(const Entry &entry)
{
    if (entry.flags & Mark)
        return "m";
    if (entry.flags & Discard)
        return "d";
    std::string kind = entry.count > 0 ? "w" : "";
    if (entry.flags & Flush)
        kind += 'f';
    if (entry.flags & Fua)
        kind += 'u';
    return kind;
}

void list(const Log &log)
{
    for (size_t i = 0; i < log.entries.size(); ++i) {
        const Entry &entry = log.entries[i];
        std::printf("%zu %s %" PRIu64 " %" PRIu64, i, kind(entry).c_str(), entry.sector,
                    entry.count);
        if (!entry.mark.empty())
            std::printf(" %s", entry.mark.c_str());
        std::printf("\n");
    }
}

void replay(const Log &log, int in, const char *logName, const char *diskName, size_t from,
            size_t to)
{
    const int disk = ::open(diskName, O_WRONLY | O_CLOEXEC);
    if (disk < 0)
        fail("cannot open", diskName);
    std::vector<char> buffer;
    for (size_t i = from; i < to && i < log.entries.size(); ++i) {
        const Entry &entry = log.entries[i];
        if (entry.flags & Mark || entry.count == 0)
            continue;
        buffer.resize(size_t(entry.count * log.sectorSize));
        // What a discarded range reads back as is the device's to choose:
        // zeros are one answer it may give.
        if (entry.flags & Discard)
            std::fill(buffer.begin(), buffer.end(), 0);
        else
            readExactly(in, buffer.data(), buffer.size(), entry.data, logName);
        writeExactly(disk, buffer.data(), buffer.size(), off_t(entry.sector * log.sectorSize),
                     diskName);
    }
    if (::fsync(disk) != 0 || ::close(disk) != 0)
        fail("cannot write", diskName);
}

size_t entryNumber(const char *text)
{
    char *end;
    errno = 0;
    const unsigned long long value = std::strtoull(text, &end, 10);
    if (errno || end == text || *end)
        refuse("entry numbers are whole numbers");
    return size_t(value);
}

} // namespace

int main(int argc, char *argv[])
{
    const bool listing = argc == 3 && std::strcmp(argv[2], "list") == 0;
    const bool replaying = argc == 6 && std::strcmp(argv[2], "replay") == 0;
    if (!listing && !replaying) {
        std::fprintf(stderr, "usage: %s LOG list\n       %s LOG replay DISK FROM TO\n", argv[0],
                     argv[0]);
        return 2;
    }
    const int in = ::open(argv[1], O_RDONLY | O_CLOEXEC);
    if (in < 0)
        fail("cannot open", argv[1]);
    const Log log = readLog(in, argv[1]);
    if (listing)
        list(log);
    else
        replay(log, in, argv[1], argv[3], entryNumber(argv[4]), entryNumber(argv[5]));
    return 0;
}
