/*
 * The constructor settles once whether the search may run on bytes, and prepares the UTF-8 forms
 * for that. Each call to of() then picks its path by the name: offsets are collected first and the
 * result is built in one allocation, or the name is decoded, replaced and encoded again. Calls
 * change no member, and both paths report a result equal to the name as Unchanged.
 */
#include "namereplacement.h"

#include "newname.h"
#include "replacestring.h"

#include <QVarLengthArray>

#include <cstring>

namespace {

bool isAscii(const QByteArray &name)
{
    // The high bit stays set if any byte had it; an empty name counts as ASCII.
    unsigned char all = 0;
    for (const char byte : name)
        all |= static_cast<unsigned char>(byte);
    return all < 0x80;
}

} // namespace

// The texts are copied, not shared: replacements made on several threads
// then touch no common count of references.
NameReplacement::NameReplacement(const QString &searchText, const QString &replacementText)
    : m_searchText(searchText.constData(), searchText.size()),
      m_replacementText(replacementText.constData(), replacementText.size())
{
    // Valid text in UTF-16 and in UTF-8 matches at the same characters.
    if (!m_searchText.isEmpty() && isComparedExactly(m_searchText) && m_searchText.isValidUtf16()
        && m_replacementText.isValidUtf16()) {
        m_bytewise = true;
        m_searchBytes = m_searchText.toUtf8();
        m_replacementBytes = m_replacementText.toUtf8();
    }
}

NameReplacement::Result NameReplacement::of(const QByteArray &name) const
{
    if (!m_bytewise || !isAscii(name))
        return throughText(name);
    // The search resumes behind each match, so matches never overlap: "aa" in "aaa" is found at 0
    // only. This moves forward because m_bytewise rules out an empty search text.
    QVarLengthArray<qsizetype, 8> found;
    for (qsizetype at = name.indexOf(m_searchBytes); at >= 0;
         at = name.indexOf(m_searchBytes, at + m_searchBytes.size()))
        found.append(at);
    if (found.isEmpty())
        return { Outcome::Unchanged, {} };
    // The exact final size, as put() checks no bounds: "a-b-c" with "-" made "__" takes 5 + 2 * (2
    // - 1) = 7 bytes.
    QByteArray replaced(name.size()
                                + found.size() * (m_replacementBytes.size() - m_searchBytes.size()),
                        Qt::Uninitialized);
    char *out = replaced.data();
    const auto put = [&out](QByteArrayView part) {
        std::memcpy(out, part.data(), size_t(part.size()));
        out += part.size();
    };
    qsizetype copiedUpTo = 0;
    for (const qsizetype at : found) {
        put(QByteArrayView(name).sliced(copiedUpTo, at - copiedUpTo));
        put(m_replacementBytes);
        copiedUpTo = at + m_searchBytes.size();
    }
    put(QByteArrayView(name).sliced(copiedUpTo));
    if (replaced == name)
        return { Outcome::Unchanged, {} };
    return { Outcome::Replaced, std::move(replaced) };
}

NameReplacement::Result NameReplacement::throughText(const QByteArray &name) const
{
    const std::optional<QString> decoded = decodeNameExactly(name);
    if (!decoded)
        return { Outcome::NotText, {} };
    const QString replaced = ReplaceString(*decoded, m_searchText, m_replacementText);
    if (replaced == *decoded)
        return { Outcome::Unchanged, {} };
    // The decoded name was valid, so a failure here comes from what the replacement did to it.
    std::optional<QByteArray> encoded = encodeNameExactly(replaced);
    if (!encoded)
        return { Outcome::NotWritable, {} };
    return { Outcome::Replaced, *std::move(encoded) };
}
