/*
 * Builds the hidden names of a batch and parses them back. Both directions share one layout: an
 * optional dot and original name, a tag, then boot, process and attempt joined by hyphens. Parsing
 * ends by building the name again, so a change to the layout must be made on both sides.
 */
#include "temporaryname.h"

#include <QList>

#include <algorithm>

namespace {

constexpr char tag[] = ".velnix-";
constexpr char probeTag[] = ".velnix-case-";
constexpr char partSuffix[] = ".part";

bool isNumber(const QByteArray &text)
{
    // all_of holds for an empty range, so an empty field needs its own test.
    return !text.isEmpty()
            && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool isBootTag(const QByteArray &text)
{
    return text.size() == 8 && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

} // namespace

QByteArray TemporaryName::shortName() const
{
    const QByteArray owner = boot.isEmpty() ? process : boot + '-' + process;
    const QByteArray ending = owner + '-' + QByteArray::number(attempt);
    if (kind == LeftoverKind::Probe)
        return probeTag + ending;
    return tag + ending + (kind == LeftoverKind::Part ? partSuffix : "");
}

QByteArray TemporaryName::name() const
{
    if (kind == LeftoverKind::Probe || original.isEmpty())
        return shortName();
    return '.' + original + shortName();
}

std::optional<TemporaryName> TemporaryName::read(const QByteArray &name)
{
    TemporaryName found;
    QByteArray rest = name;
    qsizetype start = 0;
    if (rest.startsWith(probeTag)) {
        found.kind = LeftoverKind::Probe;
        start = qsizetype(sizeof probeTag) - 1;
    } else {
        if (rest.endsWith(partSuffix)) {
            found.kind = LeftoverKind::Part;
            rest.chop(qsizetype(sizeof partSuffix) - 1);
        }
        // The last tag counts, as the original name may contain one itself. With ".a.txt" before
        // the tag, at is 6 and mid(1, 5) gives "a.txt".
        const qsizetype at = rest.lastIndexOf(tag);
        if (at < 0 || !rest.startsWith('.'))
            return std::nullopt;
        found.original = at > 0 ? rest.mid(1, at - 1) : QByteArray();
        start = at + qsizetype(sizeof tag) - 1;
    }
    const QList<QByteArray> fields = rest.mid(start).split('-');
    if (fields.size() == 3 && isBootTag(fields[0]))
        found.boot = fields[0];
    else if (fields.size() != 2)
        return std::nullopt;
    found.process = fields[fields.size() - 2];
    if (!isNumber(found.process) || !isNumber(fields.last()))
        return std::nullopt;
    found.attempt = fields.last().toInt();
    // Refuses what the field checks let through, such as attempt "007", or one too large for int,
    // which toInt turns into 0.
    if (found.name() != name)
        return std::nullopt;
    return found;
}

bool TemporaryName::mayBeLeftover(QByteArrayView name)
{
    // The probe tag begins with the plain tag, so one search finds both.
    return name.startsWith('.') && name.indexOf(QByteArrayView(tag)) >= 0;
}
