#include "historyentry.h"

#include "identitytext.h"
#include "newname.h"

#include <QVarLengthArray>

#include <algorithm>
#include <charconv>

namespace {

constexpr char magic[] = "velnix-history-1";

// FNV-1a of one line, which tells a whole record from a torn one, in hex.
struct Checksum
{
    char digits[8];
    QByteArrayView text() const { return QByteArrayView(digits, 8); }
};

Checksum checksum(QByteArrayView body)
{
    quint32 hash = 2166136261u;
    for (const char c : body) {
        hash ^= uchar(c);
        hash *= 16777619u;
    }
    Checksum sum;
    for (int i = 7; i >= 0; --i, hash >>= 4)
        sum.digits[i] = "0123456789abcdef"[hash & 0xf];
    return sum;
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

QByteArray escaped(const QByteArray &field)
{
    QByteArray text;
    appendEscaped(text, field);
    return text;
}

QByteArray unescaped(QByteArrayView field)
{
    return field.contains('%') ? QByteArray::fromPercentEncoding(field.toByteArray())
                               : field.toByteArray();
}

// Ends the line begun at `start` with the checksum of what it holds.
void endLine(QByteArray &records, qsizetype start)
{
    const Checksum sum = checksum(QByteArrayView(records).sliced(start));
    records += '\t';
    records += sum.text();
    records += '\n';
}

void appendNumber(QByteArray &records, qint64 number)
{
    char digits[21];
    records.append(digits, std::to_chars(digits, digits + sizeof digits, number).ptr - digits);
}

QByteArray line(std::initializer_list<QByteArrayView> fields)
{
    QByteArray text;
    for (const QByteArrayView field : fields) {
        if (!text.isEmpty())
            text += '\t';
        text += field;
    }
    endLine(text, 0);
    return text;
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
    if (last < 0 || line.sliced(last + 1) != checksum(line.first(last)).text())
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
    return line({ magic, entry.folderKey.toHex(), escaped(entry.folderPath),
                  QByteArray(1, actionCode(entry.action)), escaped(entry.searchText.toUtf8()),
                  escaped(entry.replacementText.toUtf8()), QByteArray::number(entry.madeAt) });
}

// Made once per step of a batch of 100,000 files: written straight into
// the records that go out together.
void HistoryRecord::appendStarting(QByteArray &records, const QByteArray &from,
                                   const QByteArray &to, const FileIdentity &found)
{
    const qsizetype start = records.size();
    records += "P\t";
    appendEscaped(records, from);
    records += '\t';
    appendEscaped(records, to);
    records += '\t';
    appendIdentityText(records, found);
    endLine(records, start);
}

QByteArray HistoryRecord::starting(const QByteArray &from, const QByteArray &to,
                                   const FileIdentity &found)
{
    QByteArray records;
    appendStarting(records, from, to, found);
    return records;
}

QByteArray HistoryRecord::left()
{
    return line({ "L" });
}

void HistoryRecord::appendDone(QByteArray &records, const FileIdentity *made)
{
    const qsizetype start = records.size();
    records += 'D';
    if (made) {
        records += '\t';
        appendIdentityText(records, *made);
    }
    endLine(records, start);
}

QByteArray HistoryRecord::done()
{
    QByteArray records;
    appendDone(records, nullptr);
    return records;
}

QByteArray HistoryRecord::done(const FileIdentity &made)
{
    QByteArray records;
    appendDone(records, &made);
    return records;
}

void HistoryRecord::appendUndone(QByteArray &records, qsizetype step, qint64 at,
                                 const FileIdentity &identity)
{
    const qsizetype start = records.size();
    records += "U\t";
    appendNumber(records, step);
    records += '\t';
    appendNumber(records, at);
    records += '\t';
    appendIdentityText(records, identity);
    endLine(records, start);
}

void HistoryRecord::appendRedone(QByteArray &records, qsizetype step, const FileIdentity &identity)
{
    const qsizetype start = records.size();
    records += "R\t";
    appendNumber(records, step);
    records += '\t';
    appendIdentityText(records, identity);
    endLine(records, start);
}

QByteArray HistoryRecord::undone(qsizetype step, qint64 at, const FileIdentity &identity)
{
    QByteArray records;
    appendUndone(records, step, at, identity);
    return records;
}

QByteArray HistoryRecord::redone(qsizetype step, const FileIdentity &identity)
{
    QByteArray records;
    appendRedone(records, step, identity);
    return records;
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
