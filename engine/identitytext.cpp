/*
 * Turns a FileIdentity into one line of text and back, with the same order of fields both ways, so
 * a change to one side needs the same change in the other.
 */
#include "identitytext.h"

#include <charconv>

void appendIdentityText(QByteArray &text, const FileIdentity &identity)
{
    const qint64 numbers[] = {
        qint64(identity.device), qint64(identity.inode),           qint64(identity.type),
        qint64(identity.size),   qint64(identity.modified.tv_sec), qint64(identity.modified.tv_nsec)
    };
    // The longest qint64, -9223372036854775808, takes 20 characters, and one more is for the space
    // before it.
    char digits[6 * 21];
    char *at = digits;
    for (const qint64 number : numbers) {
        if (at != digits)
            *at++ = ' ';
        at = std::to_chars(at, digits + sizeof digits, number).ptr;
    }
    text.append(digits, at - digits);
}

QByteArray identityText(const FileIdentity &identity)
{
    QByteArray text;
    appendIdentityText(text, identity);
    return text;
}

std::optional<FileIdentity> identityFromText(QByteArrayView text)
{
    qint64 numbers[6];
    const char *at = text.begin();
    for (int i = 0; i < 6; ++i) {
        if (i > 0) {
            if (at == text.end() || *at != ' ')
                return std::nullopt;
            ++at;
        }
        // Takes no leading space or plus sign, and a number too large for qint64 is an error.
        const auto [end, error] = std::from_chars(at, text.end(), numbers[i]);
        if (error != std::errc() || end == at)
            return std::nullopt;
        at = end;
    }
    if (at != text.end())
        return std::nullopt;
    FileIdentity identity;
    // An inode number above the qint64 range was written as negative; this cast brings it back.
    identity.device = dev_t(numbers[0]);
    identity.inode = ino_t(numbers[1]);
    identity.type = mode_t(numbers[2]);
    identity.size = off_t(numbers[3]);
    identity.modified = { time_t(numbers[4]), long(numbers[5]) };
    return identity;
}
