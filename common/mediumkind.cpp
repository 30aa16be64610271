/*
 * Sorts a folder's file system by the type number statfs reports; a failed query and an unlisted
 * type both give the all-false default.
 */
#include "mediumkind.h"

#include <sys/vfs.h>

MediumKind MediumKind::of(int folder)
{
    struct statfs medium;
    // Where f_type is a signed 32-bit field, 0x9123683e would read as negative; the cast lets it
    // match its case.
    return ::fstatfs(folder, &medium) == 0 ? fromType(static_cast<unsigned long>(medium.f_type))
                                           : MediumKind {};
}

MediumKind MediumKind::ofPath(const QByteArray &folder)
{
    struct statfs medium;
    return ::statfs(folder.constData(), &medium) == 0
            ? fromType(static_cast<unsigned long>(medium.f_type))
            : MediumKind {};
}

MediumKind MediumKind::fromType(unsigned long type)
{
    constexpr unsigned long vfat = 0x4d44;
    switch (type) {
    case 0x01021994: // tmpfs
    case 0x858458f6: // ramfs
    case 0xef53: // ext2, ext3, ext4
    case 0x58465342: // xfs
    case 0x9123683e: // btrfs
    case 0xf2f52010: // f2fs
        return { true, false, true };
    case vfat:
    case 0x2011bab0: // exfat
    case 0x7366746e: // ntfs3
        // keepsInodes is left out and stays false: vfat gives true, true, false; exfat gives true,
        // false, false.
        return { true, type == vfat };
    default:
        return {};
    }
}
