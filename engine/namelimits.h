#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Why a new name is not one a file may take.
enum class NameProblem : quint8 {
    None,
    NotWritable, // text with no exact form in bytes (half of a surrogate pair)
    Empty,
    Dots, // "." or ".."
    Separator, // holds "/" or NUL
    WouldHide, // begins with a dot where the old name did not
    TooLong, // longer than the medium takes
    RefusedCharacter, // holds a character the medium does not take
};

// What names a medium takes, as far as its kind tells without writing to
// it. Where nothing is known, nothing is foreseen: the medium says so when
// asked, and the batch leaves the file with its answer.
struct NameLimits
{
    // The longest name in bytes where the kernel's own file system counts
    // bytes; 0 where that is not known.
    int maxBytes = 0;
    // The longest name in UTF-16 units where the medium stores names so
    // (FAT, exFAT, NTFS); 0 where it does not.
    int maxUnits = 0;
    // FAT and exFAT take none of " * : < > ? \ | nor control characters.
    bool refusesWindowsCharacters = false;
    // A driver that writes ASCII names only (fusefat), DEL not included.
    bool asciiOnly = false;

    // TooLong, RefusedCharacter or None.
    NameProblem problemWith(const QByteArray &name) const;
    // The first character of the name this medium does not take.
    std::optional<char32_t> refusedCharacterIn(const QString &name) const;
    // The name's length as the medium counts it.
    qsizetype lengthOf(const QByteArray &name) const;

    static NameLimits of(int folder);
};

// Why a medium refused a new name, as far as its answer and the name tell:
// FUSE drivers for FAT and exFAT answer a name with ":" by ENOENT or EPERM,
// the kernel's drivers by EINVAL. Nothing where the answer is about
// something else; ENOENT means the name only while the file is still there.
std::optional<NameProblem> refusalOf(int error, const QByteArray &newName);
