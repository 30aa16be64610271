#include "historyentry.h"

#include "identitytext.h"
#include "newname.h"

#include <QVarLengthArray>
#include <QtEndian>

#include <algorithm>
#include <charconv>

namespace {

constexpr char magic[] = "velnix-history-1";

// The checksum that ends each record, which tells a whole record from a
// torn one: 32 bits as eight letters from 'g' to 'v', a hash taken eight
// bytes at a time. Histories of earlier versions end theirs in the FNV-1a
// of the record as eight hex digits, which took a byte at a time and a
// batch of 100,000 files some 15 ms.
struct Checksum
{
    char digits[8];
    QByteArrayView text() const { return QByteArrayView(digits, 8); }
};

Checksum checksum(QByteArrayView body)
{
    constexpr quint64 multiplier = 0xff51afd7ed558ccdull;
    quint64 hash = 0x9e3779b97f4a7c15ull ^ quint64(body.size());
    const char *at = body.data();
    const char *const end = at + body.size();
    for (; end - at >= 8; at += 8) {
        hash = (hash ^ qFromLittleEndian<quint64>(at)) * multiplier;
        hash ^= hash >> 32;
    }
    quint64 tail = 0;
    for (int shift = 0; at != end; ++at, shift += 8)
        tail |= quint64(uchar(*at)) << shift;
    hash = (hash ^ tail) * multiplier;
    hash ^= hash >> 33;
    hash *= 0xc4ceb9fe1a85ec53ull;
    hash ^= hash >> 29;
    Checksum sum;
    for (int i = 7; i >= 0; --i, hash >>= 4)
        sum.digits[i] = char('g' + (hash & 0xf));
    return sum;
}

bool matchesEarlierChecksum(QByteArrayView body, QByteArrayView sum)
{
    quint32 hash = 2166136261u;
    for (const char c : body) {
        hash ^= uchar(c);
        hash *= 16777619u;
    }
    char digits[8];
    for (int i = 7; i >= 0; --i, hash >>= 4)
        digits[i] = "0123456789abcdef"[hash & 0xf];
    return sum == QByteArrayView(digits, 8);
}

bool isWhole(QByteArrayView body, QByteArrayView sum)
{
    if (sum.size() == 8 && sum.front() >= 'g')
        return sum == checksum(body).text();
    return matchesEarlierChecksum(body, sum);
}

bool needsEscape(char c)
{
    return c == '%' || c == '\t' || c == '\n' || c == '\r';
}

// Names and texts hold any byte but NUL and '/'; the record's separators
// are escaped.
void appendEscaped(QByteArray &records, QByteArrayView field)
{
    if (std::none_of(field.begin(), field.end(), needsEscape)) {
        records += field;
        return;
    }
    for (const char c : field) {
        switch (c) {
        case '%':
            records += "%25";
            break;
        case '\t':
            records += "%09";
            break;
        case '\n':
            records += "%0A";
            break;
        case '\r':
            records += "%0D";
            break;
        default:
            records += c;
        }
    }
}

QByteArray unescaped(QByteArrayView field)
{
    return field.contains('%') ? QByteArray::fromPercentEncoding(field.toByteArray())
                               : field.toByteArray();
}

// A field of a record: a name or text escaped, a number, an identity, or
// a field written as it is.
struct Escaped
{
    QByteArrayView text;
};

void appendField(QByteArray &records, QByteArrayView field)
{
    records += field;
}

void appendField(QByteArray &records, Escaped field)
{
    appendEscaped(records, field.text);
}

void appendField(QByteArray &records, qint64 number)
{
    char digits[21];
    records.append(digits, std::to_chars(digits, digits + sizeof digits, number).ptr - digits);
}

void appendField(QByteArray &records, const FileIdentity &identity)
{
    appendIdentityText(records, identity);
}

// One record appended where it is written (made once per step of a batch
// of 100,000 files): its fields separated by tabs, and the checksum of
// them.
template<typename... Fields>
void appendLine(QByteArray &records, QByteArrayView kind, const Fields &...fields)
{
    const qsizetype start = records.size();
    records += kind;
    ((records += '\t', appendField(records, fields)), ...);
    const Checksum sum = checksum(QByteArrayView(records).sliced(start));
    records += '\t';
    records += sum.text();
    records += '\n';
}

template<typename... Fields>
QByteArray line(QByteArrayView kind, const Fields &...fields)
{
    QByteArray records;
    appendLine(records, kind, fields...);
    return records;
}

std::optional<qint64> numberFrom(QByteArrayView text)
{
    qint64 number = 0;
    const auto [end, error] = std::from_chars(text.begin(), text.end(), number);
    if (error != std::errc() || end != text.end() || text.isEmpty())
        return std::nullopt;
    return number;
}

char actionCode(BatchAction action)
{
    return action == BatchAction::Copy ? 'c' : 'r';
}

using Fields = QVarLengthArray<QByteArrayView, 8>;

// The fields of one whole line, or nothing.
std::optional<Fields> fieldsOf(QByteArrayView line)
{
    const qsizetype last = line.lastIndexOf('\t');
    if (last < 0 || !isWhole(line.first(last), line.sliced(last + 1)))
        return std::nullopt;
    Fields fields;
    const QByteArrayView body = line.first(last);
    qsizetype start = 0;
    for (qsizetype tab; (tab = body.indexOf('\t', start)) >= 0; start = tab + 1)
        fields.append(body.sliced(start, tab - start));
    fields.append(body.sliced(start));
    return fields;
}

// An entry as its records are read, one after the other.
struct Reading
{
    HistoryEntry &entry;
    qsizetype settled = 0; // steps noted ahead whose end was read
    QList<qsizetype> left; // steps that were not taken
};

void dropLeft(Reading &reading)
{
    for (qsizetype i = reading.left.size() - 1; i >= 0; --i)
        reading.entry.steps.removeAt(reading.left[i]);
    reading.settled -= reading.left.size();
    reading.left.clear();
}

// One record applied, where it holds a step that is there.
bool apply(Reading &reading, const Fields &fields)
{
    HistoryEntry &entry = reading.entry;
    const QByteArrayView kind = fields[0];
    if (kind == "P" && fields.size() == 4) {
        std::optional<FileIdentity> identity = identityFromText(fields[3]);
        HistoryStep step;
        step.from = unescaped(fields[1]);
        step.to = unescaped(fields[2]);
        // Names of the folder's own entries only: undo never reaches out.
        if (!identity || !isAcceptableName(step.from) || !isAcceptableName(step.to))
            return false;
        // A copy is not its source.
        if (entry.action == BatchAction::Copy)
            identity->inode = 0;
        step.identity = *identity;
        entry.steps.append(std::move(step));
        return true;
    }
    if ((kind == "D" || kind == "L") && fields.size() <= 2) {
        if (reading.settled >= entry.steps.size())
            return false;
        HistoryStep &step = entry.steps[reading.settled];
        if (kind == "L") {
            reading.left.append(reading.settled++);
            return fields.size() == 1;
        }
        if (fields.size() == 2) {
            const std::optional<FileIdentity> identity = identityFromText(fields[1]);
            if (!identity)
                return false;
            step.identity = *identity;
        }
        step.confirmed = true;
        ++reading.settled;
        return true;
    }
    if (fields.size() < 3)
        return false;
    // Undo and redo came after the batch, and number its steps as taken.
    dropLeft(reading);
    const std::optional<qint64> step = numberFrom(fields[1]);
    if (!step || *step < 0 || *step >= entry.steps.size())
        return false;
    HistoryStep &target = entry.steps[*step];
    if (kind == "U" && fields.size() == 4) {
        const std::optional<qint64> at = numberFrom(fields[2]);
        const std::optional<FileIdentity> identity = identityFromText(fields[3]);
        if (!at || !identity)
            return false;
        target.undone = true;
        target.undoneAt = *at;
        target.undoneIdentity = *identity;
        return true;
    }
    if (kind == "R" && fields.size() == 3) {
        const std::optional<FileIdentity> identity = identityFromText(fields[2]);
        if (!identity)
            return false;
        target.undone = false;
        target.confirmed = true;
        target.identity = *identity;
        return true;
    }
    return false;
}

} // namespace

qsizetype HistoryEntry::doneCount() const
{
    return std::count_if(steps.cbegin(), steps.cend(),
                         [](const HistoryStep &step) { return !step.undone; });
}

qsizetype HistoryEntry::knownDoneCount() const
{
    return std::count_if(steps.cbegin(), steps.cend(),
                         [](const HistoryStep &step) { return !step.undone && step.confirmed; });
}

qsizetype HistoryEntry::undoneCount() const
{
    return steps.size() - doneCount();
}

qint64 HistoryEntry::lastUndoneAt() const
{
    qint64 last = 0;
    for (const HistoryStep &step : steps)
        last = qMax(last, step.undoneAt);
    return last;
}

bool HistoryEntry::isOfFolder(const QByteArray &key, const QByteArray &path) const
{
    // The key survives the medium being mounted elsewhere; the path stands
    // in where the folder could not be placed.
    if (!key.isEmpty() && !folderKey.isEmpty())
        return key == folderKey;
    return !path.isEmpty() && path == folderPath;
}

QByteArray HistoryRecord::header(const HistoryEntry &entry)
{
    return line(magic, entry.folderKey.toHex(), Escaped { entry.folderPath },
                QByteArray(1, actionCode(entry.action)), Escaped { entry.searchText.toUtf8() },
                Escaped { entry.replacementText.toUtf8() }, entry.madeAt);
}

void HistoryRecord::appendStarting(QByteArray &records, const QByteArray &from,
                                   const QByteArray &to, const FileIdentity &found)
{
    appendLine(records, "P", Escaped { from }, Escaped { to }, found);
}

QByteArray HistoryRecord::starting(const QByteArray &from, const QByteArray &to,
                                   const FileIdentity &found)
{
    return line("P", Escaped { from }, Escaped { to }, found);
}

QByteArray HistoryRecord::left()
{
    return line("L");
}

void HistoryRecord::appendDone(QByteArray &records, const FileIdentity *made)
{
    if (made)
        appendLine(records, "D", *made);
    else
        appendLine(records, "D");
}

QByteArray HistoryRecord::done()
{
    return line("D");
}

QByteArray HistoryRecord::done(const FileIdentity &made)
{
    return line("D", made);
}

void HistoryRecord::appendUndone(QByteArray &records, qsizetype step, qint64 at,
                                 const FileIdentity &identity)
{
    appendLine(records, "U", qint64(step), at, identity);
}

void HistoryRecord::appendRedone(QByteArray &records, qsizetype step, const FileIdentity &identity)
{
    appendLine(records, "R", qint64(step), identity);
}

QByteArray HistoryRecord::undone(qsizetype step, qint64 at, const FileIdentity &identity)
{
    return line("U", qint64(step), at, identity);
}

QByteArray HistoryRecord::redone(qsizetype step, const FileIdentity &identity)
{
    return line("R", qint64(step), identity);
}

std::optional<HistoryEntry> HistoryRecord::read(const QByteArray &name, const QByteArray &content,
                                                bool headerOnly)
{
    qsizetype start = 0;
    qsizetype end = content.indexOf('\n');
    if (end < 0)
        return std::nullopt;
    const std::optional<Fields> header = fieldsOf(QByteArrayView(content).first(end));
    if (!header || header->size() != 7 || header->at(0) != magic)
        return std::nullopt;
    HistoryEntry entry;
    entry.name = name;
    entry.folderKey = QByteArray::fromHex(header->at(1).toByteArray());
    entry.folderPath = unescaped(header->at(2));
    entry.action = header->at(3) == "c" ? BatchAction::Copy : BatchAction::Rename;
    entry.searchText = QString::fromUtf8(unescaped(header->at(4)));
    entry.replacementText = QString::fromUtf8(unescaped(header->at(5)));
    const std::optional<qint64> madeAt = numberFrom(header->at(6));
    if (!madeAt)
        return std::nullopt;
    entry.madeAt = *madeAt;
    if (headerOnly)
        return entry;
    // A step takes two records at least: room for all at once.
    entry.steps.reserve(content.count('\n') / 2);
    // Every whole record up to the first that is not.
    Reading reading { entry, 0, {} };
    for (start = end + 1; (end = content.indexOf('\n', start)) >= 0; start = end + 1) {
        const std::optional<Fields> fields
                = fieldsOf(QByteArrayView(content).sliced(start, end - start));
        if (!fields || !apply(reading, *fields))
            break;
    }
    dropLeft(reading);
    return entry;
}
