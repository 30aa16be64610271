#include "historyentry.h"

#include <QVarLengthArray>

#include <algorithm>
#include <charconv>

namespace {

constexpr char magic[] = "velnix-history-1";

// FNV-1a of one line, which tells a whole record from a torn one.
QByteArray checksum(QByteArrayView body)
{
    quint32 hash = 2166136261u;
    for (const char c : body) {
        hash ^= uchar(c);
        hash *= 16777619u;
    }
    return QByteArray::number(hash, 16).rightJustified(8, '0');
}

// Names and texts hold any byte but NUL and '/'; the record's separators
// are escaped.
QByteArray escaped(const QByteArray &field)
{
    if (std::none_of(field.cbegin(), field.cend(),
                     [](char c) { return c == '%' || c == '\t' || c == '\n' || c == '\r'; }))
        return field;
    QByteArray text;
    text.reserve(field.size());
    for (const char c : field) {
        switch (c) {
        case '%':
            text += "%25";
            break;
        case '\t':
            text += "%09";
            break;
        case '\n':
            text += "%0A";
            break;
        case '\r':
            text += "%0D";
            break;
        default:
            text += c;
        }
    }
    return text;
}

QByteArray unescaped(QByteArrayView field)
{
    return field.contains('%') ? QByteArray::fromPercentEncoding(field.toByteArray())
                               : field.toByteArray();
}

QByteArray line(const QList<QByteArray> &fields)
{
    const QByteArray body = fields.join('\t');
    return body + '\t' + checksum(body) + '\n';
}

QByteArray identityText(const FileIdentity &identity)
{
    return QByteArray::number(qint64(identity.device)) + ' '
            + QByteArray::number(qint64(identity.inode)) + ' '
            + QByteArray::number(qint64(identity.type)) + ' '
            + QByteArray::number(qint64(identity.size)) + ' '
            + QByteArray::number(qint64(identity.modified.tv_sec)) + ' '
            + QByteArray::number(qint64(identity.modified.tv_nsec));
}

std::optional<qint64> numberFrom(QByteArrayView text)
{
    qint64 number = 0;
    const auto [end, error] = std::from_chars(text.begin(), text.end(), number);
    if (error != std::errc() || end != text.end() || text.isEmpty())
        return std::nullopt;
    return number;
}

std::optional<FileIdentity> identityFrom(QByteArrayView text)
{
    qint64 numbers[6];
    const char *at = text.begin();
    for (int i = 0; i < 6; ++i) {
        if (i > 0) {
            if (at == text.end() || *at != ' ')
                return std::nullopt;
            ++at;
        }
        const auto [end, error] = std::from_chars(at, text.end(), numbers[i]);
        if (error != std::errc() || end == at)
            return std::nullopt;
        at = end;
    }
    if (at != text.end())
        return std::nullopt;
    FileIdentity identity;
    identity.device = dev_t(numbers[0]);
    identity.inode = ino_t(numbers[1]);
    identity.type = mode_t(numbers[2]);
    identity.size = off_t(numbers[3]);
    identity.modified = { time_t(numbers[4]), long(numbers[5]) };
    return identity;
}

char actionCode(BatchAction action)
{
    return action == BatchAction::Copy ? 'c' : 'r';
}

bool isOneEntry(const QByteArray &name)
{
    return !name.isEmpty() && name != "." && name != ".." && !name.contains('/')
            && !name.contains('\0');
}

using Fields = QVarLengthArray<QByteArrayView, 8>;

// The fields of one whole line, or nothing.
std::optional<Fields> fieldsOf(QByteArrayView line)
{
    const qsizetype last = line.lastIndexOf('\t');
    if (last < 0 || line.sliced(last + 1) != checksum(line.first(last)))
        return std::nullopt;
    Fields fields;
    const QByteArrayView body = line.first(last);
    qsizetype start = 0;
    for (qsizetype tab; (tab = body.indexOf('\t', start)) >= 0; start = tab + 1)
        fields.append(body.sliced(start, tab - start));
    fields.append(body.sliced(start));
    return fields;
}

// One step's entry, where the record holds a step that is there.
bool applyStep(HistoryEntry &entry, const Fields &fields)
{
    const QByteArrayView kind = fields[0];
    if (kind == "P" && fields.size() == 4) {
        std::optional<FileIdentity> identity = identityFrom(fields[3]);
        const QByteArray from = unescaped(fields[1]);
        const QByteArray to = unescaped(fields[2]);
        // Names of the folder's own entries only: undo never reaches out.
        if (!identity || !isOneEntry(from) || !isOneEntry(to))
            return false;
        if (entry.action == BatchAction::Copy)
            identity->inode = 0;
        entry.steps.append({ from, to, *identity });
        return true;
    }
    if (kind == "L" && fields.size() == 1) {
        if (entry.steps.isEmpty() || entry.steps.last().confirmed)
            return false;
        entry.steps.removeLast();
        return true;
    }
    if (kind == "D" && fields.size() <= 2) {
        if (entry.steps.isEmpty() || entry.steps.last().confirmed)
            return false;
        HistoryStep &step = entry.steps.last();
        if (fields.size() == 2) {
            const std::optional<FileIdentity> identity = identityFrom(fields[1]);
            if (!identity)
                return false;
            step.identity = *identity;
        }
        step.confirmed = true;
        return true;
    }
    if (fields.size() < 3)
        return false;
    const std::optional<qint64> step = numberFrom(fields[1]);
    if (!step || *step < 0 || *step >= entry.steps.size())
        return false;
    HistoryStep &target = entry.steps[*step];
    if (kind == "U" && fields.size() == 4) {
        const std::optional<qint64> at = numberFrom(fields[2]);
        const std::optional<FileIdentity> identity = identityFrom(fields[3]);
        if (!at || !identity)
            return false;
        target.undone = true;
        target.undoneAt = *at;
        target.undoneIdentity = *identity;
        return true;
    }
    if (kind == "R" && fields.size() == 3) {
        const std::optional<FileIdentity> identity = identityFrom(fields[2]);
        if (!identity)
            return false;
        target.undone = false;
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

QByteArray HistoryRecord::starting(const QByteArray &from, const QByteArray &to,
                                   const FileIdentity &found)
{
    return line({ "P", escaped(from), escaped(to), identityText(found) });
}

QByteArray HistoryRecord::left()
{
    return line({ "L" });
}

QByteArray HistoryRecord::done()
{
    return line({ "D" });
}

QByteArray HistoryRecord::done(const FileIdentity &made)
{
    return line({ "D", identityText(made) });
}

QByteArray HistoryRecord::undone(qsizetype step, qint64 at, const FileIdentity &identity)
{
    return line({ "U", QByteArray::number(step), QByteArray::number(at), identityText(identity) });
}

QByteArray HistoryRecord::redone(qsizetype step, const FileIdentity &identity)
{
    return line({ "R", QByteArray::number(step), identityText(identity) });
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
    // Every whole record up to the first that is not.
    for (start = end + 1; (end = content.indexOf('\n', start)) >= 0; start = end + 1) {
        const std::optional<Fields> fields
                = fieldsOf(QByteArrayView(content).sliced(start, end - start));
        if (!fields || !applyStep(entry, *fields))
            break;
    }
    return entry;
}
