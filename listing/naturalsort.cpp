/*
 * Sorts names by ICU sort keys that are made once per name, so that comparisons work on plain
 * bytes instead of collating each pair again. naturalOrder() appends the keys to one block,
 * describes each by an Entry and sorts the entries, while the texts stay where they are.
 * sortNaturally() decodes the names, asks for that order and builds the list anew from it.
 */
#include "naturalsort.h"

#include <QLocale>
#include <QString>

#include <unicode/ucol.h>

#include <algorithm>
#include <cstring>

namespace {

// ICU's collator, used directly so that the sort keys of a large folder lie
// in one block of memory instead of one allocation each.
class Collator
{
public:
    Collator()
    {
        // Without a configured locale (LANG unset) sort like English.
        const QLocale locale;
        const QByteArray name
                = locale.language() == QLocale::C ? QByteArray("en_US") : locale.name().toLatin1();
        UErrorCode status = U_ZERO_ERROR;
        m_collator = ucol_open(name.constData(), &status);
        if (U_FAILURE(status)) {
            // ICU functions do nothing when handed a failed status, so it is cleared before the
            // second try.
            status = U_ZERO_ERROR;
            m_collator = ucol_open("", &status); // the root order
        }
        if (!m_collator)
            return;
        ucol_setAttribute(m_collator, UCOL_NUMERIC_COLLATION, UCOL_ON, &status);
        ucol_setStrength(m_collator, UCOL_SECONDARY); // no case level
    }
    ~Collator()
    {
        if (m_collator)
            ucol_close(m_collator);
    }
    // A copy would close the same collator a second time.
    Collator(const Collator &) = delete;
    Collator &operator=(const Collator &) = delete;

    // Appends the key of text to keys.
    void appendKey(QStringView text, std::vector<uint8_t> &keys) const
    {
        if (!m_collator)
            return; // no collator at all: names fall back to their bytes
        const auto *units = reinterpret_cast<const UChar *>(text.utf16());
        const auto length = int32_t(text.size());
        uint8_t shortKey[256];
        // The length returned is the one the whole key needs, even where the buffer is too small.
        // A key of 300 bytes does not fit into the 256 and is made a second time, straight into
        // keys.
        const int32_t needed
                = ucol_getSortKey(m_collator, units, length, shortKey, sizeof shortKey);
        if (size_t(needed) <= sizeof shortKey) {
            keys.insert(keys.end(), shortKey, shortKey + needed);
            return;
        }
        const size_t start = keys.size();
        keys.resize(start + size_t(needed));
        ucol_getSortKey(m_collator, units, length, keys.data() + start, needed);
    }

private:
    UCollator *m_collator = nullptr;
};

struct Entry
{
    quint64 prefix; // the key's first eight bytes, for quick comparisons
    // An offset rather than a pointer, since the block may move while keys are still being
    // appended.
    quint32 keyStart;
    quint32 keyLength;
    quint32 position;
};

// The first byte becomes the highest, so that comparing two numbers orders them as memcmp would.
// Short keys are filled up with zeros: the bytes 2A 05 give 0x2A05000000000000.
quint64 prefixOf(const uint8_t *key, quint32 length)
{
    quint64 prefix = 0;
    for (quint32 i = 0; i < 8; ++i)
        prefix = (prefix << 8) | (i < length ? key[i] : 0);
    return prefix;
}

} // namespace

std::vector<quint32> naturalOrder(const std::vector<QStringView> &texts,
                                  const std::vector<QByteArrayView> &bytes)
{
    const Collator collator;
    std::vector<uint8_t> keys;
    keys.reserve(texts.size() * 24);
    std::vector<Entry> entries;
    entries.reserve(texts.size());
    for (quint32 i = 0; i < texts.size(); ++i) {
        const auto start = quint32(keys.size());
        collator.appendKey(texts[i], keys);
        entries.push_back({ 0, start, quint32(keys.size()) - start, i });
    }
    for (Entry &entry : entries)
        entry.prefix = prefixOf(keys.data() + entry.keyStart, entry.keyLength);

    std::sort(entries.begin(), entries.end(), [&](const Entry &a, const Entry &b) {
        if (a.prefix != b.prefix)
            return a.prefix < b.prefix;
        const quint32 common = std::min(a.keyLength, b.keyLength);
        // Equal prefixes mean that the first eight bytes agree, so the comparison goes on behind
        // them.
        if (common > 8) {
            const int order = std::memcmp(keys.data() + a.keyStart + 8,
                                          keys.data() + b.keyStart + 8, common - 8);
            if (order != 0)
                return order < 0;
        }
        if (a.keyLength != b.keyLength)
            return a.keyLength < b.keyLength;
        // Equal keys leave the decision to the names' bytes, found by the position in the input.
        // Without a collator all keys are empty, and this line alone makes the order.
        return bytes[a.position] < bytes[b.position];
    });

    std::vector<quint32> order;
    order.reserve(entries.size());
    for (const Entry &entry : entries)
        order.push_back(entry.position);
    return order;
}

void sortNaturally(QList<QByteArray> &names)
{
    std::vector<QString> decoded;
    decoded.reserve(names.size());
    std::vector<QStringView> texts;
    std::vector<QByteArrayView> bytes;
    for (const QByteArray &name : names) {
        decoded.push_back(QString::fromUtf8(name));
        bytes.push_back(name);
    }
    // These views point into decoded, which has to live until naturalOrder() has returned.
    for (const QString &text : decoded)
        texts.push_back(text);
    // Built apart, because names is still read by its old positions in the loop.
    QList<QByteArray> sorted;
    sorted.reserve(names.size());
    for (const quint32 position : naturalOrder(texts, bytes))
        sorted.append(names[position]);
    names = std::move(sorted);
}
