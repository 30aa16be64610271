#include "namelimits.h"

#include "filedescriptor.h"
#include "folderplace.h"
#include "mediumkind.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>

namespace {

constexpr unsigned long vfatType = 0x4d44;
constexpr unsigned long exfatType = 0x2011bab0;
constexpr unsigned long ntfs3Type = 0x7366746e;
constexpr unsigned long fuseType = 0x65735546;

// FAT and exFAT store up to 255 UTF-16 units and refuse the characters
// Windows keeps for itself; NTFS, as Linux drivers write it, only counts.
constexpr NameLimits windowsMedium { 0, 255, true, false };
constexpr NameLimits ntfsMedium { 0, 255, false, false };

bool isRefusedOnWindowsMedia(char32_t c)
{
    return c < 0x20 || c == '"' || c == '*' || c == ':' || c == '<' || c == '>' || c == '?'
            || c == '\\' || c == '|';
}

// The file system on a block device: as the desktop's device manager found
// it, else from the volume's boot sector where this user may read the
// device. Empty where neither tells.
QByteArray fileSystemOnDevice(dev_t device)
{
    const QByteArray number
            = QByteArray::number(major(device)) + ':' + QByteArray::number(minor(device));
    QFile found(QString::fromLatin1("/run/udev/data/b" + number));
    if (found.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : found.readAll().split('\n'))
            if (line.startsWith("E:ID_FS_TYPE="))
                return line.mid(13).trimmed();
    }
    QFile event(QString::fromLatin1("/sys/dev/block/" + number + "/uevent"));
    if (!event.open(QIODevice::ReadOnly))
        return {};
    QByteArray name;
    for (const QByteArray &line : event.readAll().split('\n'))
        if (line.startsWith("DEVNAME="))
            name = line.mid(8).trimmed();
    if (name.isEmpty() || name.contains(".."))
        return {};
    const FileDescriptor volume(::open(("/dev/" + name).constData(), O_RDONLY | O_CLOEXEC));
    char boot[512];
    if (!volume.isOpen() || ::pread(volume.get(), boot, sizeof boot, 0) != sizeof boot)
        return {};
    if (std::memcmp(boot + 3, "EXFAT   ", 8) == 0)
        return "exfat";
    if (std::memcmp(boot + 3, "NTFS    ", 8) == 0)
        return "ntfs";
    if (std::memcmp(boot + 82, "FAT32   ", 8) == 0 || std::memcmp(boot + 54, "FAT1", 4) == 0)
        return "vfat";
    return {};
}

// FUSE drivers: told by the type the mount table gives, and for drivers of
// block devices that do not say, by the volume.
NameLimits fuseMedium(int folder)
{
    const QByteArray type = FolderPlace::of(folder).type;
    if (type == "fuse.fusefat")
        return { 0, 255, true, true };
    QByteArray volume = type.mid(type.indexOf('.') + 1);
    if (type == "fuseblk") {
        struct stat identity;
        if (::fstat(folder, &identity) != 0)
            return {};
        volume = fileSystemOnDevice(identity.st_dev);
    }
    if (volume == "exfat" || volume == "vfat")
        return windowsMedium;
    if (volume.startsWith("ntfs"))
        return ntfsMedium;
    return {};
}

// Whether a byte begins a character that takes two UTF-16 units.
bool beginsPair(char byte)
{
    return (static_cast<unsigned char>(byte) & 0xf8) == 0xf0;
}

bool continues(char byte)
{
    return (static_cast<unsigned char>(byte) & 0xc0) == 0x80;
}

} // namespace

qsizetype NameLimits::lengthOf(const QByteArray &name) const
{
    if (maxUnits == 0)
        return name.size();
    qsizetype units = 0;
    for (const char byte : name)
        units += beginsPair(byte) ? 2 : continues(byte) ? 0 : 1;
    return units;
}

NameProblem NameLimits::problemWith(const QByteArray &name) const
{
    if ((maxBytes > 0 && name.size() > maxBytes) || (maxUnits > 0 && lengthOf(name) > maxUnits))
        return NameProblem::TooLong;
    if (!refusesWindowsCharacters && !asciiOnly)
        return NameProblem::None;
    // Names given here are valid UTF-8: what is refused is in ASCII, or any
    // byte beyond it where only ASCII is taken.
    for (const char byte : name) {
        const auto c = static_cast<unsigned char>(byte);
        if ((asciiOnly && c >= 0x7f)
            || (refusesWindowsCharacters && c < 0x80 && isRefusedOnWindowsMedia(c)))
            return NameProblem::RefusedCharacter;
    }
    return NameProblem::None;
}

std::optional<char32_t> NameLimits::refusedCharacterIn(const QString &name) const
{
    for (const char32_t c : name.toUcs4())
        if ((asciiOnly && c >= 0x7f) || (refusesWindowsCharacters && isRefusedOnWindowsMedia(c)))
            return c;
    return std::nullopt;
}

NameLimits NameLimits::of(int folder)
{
    struct statfs medium;
    if (::fstatfs(folder, &medium) != 0)
        return {};
    switch (static_cast<unsigned long>(medium.f_type)) {
    case vfatType:
    case exfatType:
        return windowsMedium;
    case ntfs3Type:
        return ntfsMedium;
    case fuseType:
        return fuseMedium(folder);
    default:
        // The kernel's own file systems that count bytes.
        if (MediumKind::of(folder).keepsInodes)
            return { int(medium.f_namelen), 0, false, false };
        return {};
    }
}

std::optional<NameProblem> refusalOf(int error, const QByteArray &newName)
{
    switch (error) {
    case ENAMETOOLONG:
        return NameProblem::TooLong;
    case EINVAL:
    case EILSEQ:
    case ENOENT:
    case EPERM:
        if (windowsMedium.refusedCharacterIn(QString::fromUtf8(newName)))
            return NameProblem::RefusedCharacter;
        if (error == EINVAL || error == EILSEQ)
            return NameProblem::None; // refused, for a reason the medium keeps
        return std::nullopt;
    default:
        return std::nullopt;
    }
}
