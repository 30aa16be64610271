#pragma once

#include "fileoperations.h"

#include <QList>

#include <cerrno>
#include <functional>
#include <sys/stat.h>

// An in-memory folder that compares names without case, as vfat, exfat and
// casefolded folders do, and has no hard links, as vfat has none.
class CaseInsensitiveFolder : public FileOperations
{
public:
    struct Entry
    {
        QByteArray name;
        QByteArray content;
        ino_t inode;
    };

    QList<Entry> entries;
    // Runs before each no-replace rename; a non-zero errno fails it.
    std::function<int(const QByteArray &from, const QByteArray &to)> renameFault;

    void add(const QByteArray &name, const QByteArray &content)
    {
        entries.append({ name, content, ino_t(entries.size() + 100) });
    }

    int openFolder(const QByteArray &) override { return 3; }
    void closeFolder(int) override { }
    long nameMax(int) override { return 255; }

    int renameNoReplace(int, const QByteArray &from, const QByteArray &to) override
    {
        if (renameFault)
            if (const int error = renameFault(from, to))
                return error;
        const qsizetype source = find(from);
        if (source < 0)
            return ENOENT;
        if (find(to) >= 0)
            return EEXIST; // the same file under another case, too
        entries[source].name = to;
        return 0;
    }
    int renameReplacing(int folder, const QByteArray &from, const QByteArray &to) override
    {
        const qsizetype target = find(to);
        if (target >= 0 && target != find(from))
            entries.removeAt(target);
        return renameNoReplaceIgnoringCase(folder, from, to);
    }
    int link(int, const QByteArray &, const QByteArray &) override { return EPERM; }
    int unlink(int, const QByteArray &name) override
    {
        const qsizetype index = find(name);
        if (index < 0)
            return ENOENT;
        entries.removeAt(index);
        return 0;
    }
    int identify(int, const QByteArray &name, FileIdentity &identity) override
    {
        const qsizetype index = find(name);
        if (index < 0)
            return ENOENT;
        identity = { 1, entries[index].inode, 1, S_IFREG | 0644 };
        return 0;
    }
    int copyExclusive(int, const QByteArray &from, const QByteArray &to) override
    {
        const qsizetype source = find(from);
        if (source < 0)
            return ENOENT;
        if (find(to) >= 0)
            return EEXIST;
        add(to, entries[source].content);
        return 0;
    }

    QList<QByteArray> names() const
    {
        QList<QByteArray> result;
        for (const Entry &entry : entries)
            result.append(entry.name);
        return result;
    }

private:
    qsizetype find(const QByteArray &name) const
    {
        for (qsizetype i = 0; i < entries.size(); ++i)
            if (entries[i].name.toLower() == name.toLower())
                return i;
        return -1;
    }
    int renameNoReplaceIgnoringCase(int, const QByteArray &from, const QByteArray &to)
    {
        const qsizetype source = find(from);
        if (source < 0)
            return ENOENT;
        entries[source].name = to;
        return 0;
    }
};
