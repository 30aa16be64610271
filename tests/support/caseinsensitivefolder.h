/*
 * Keeps files as name and content pairs in a list and answers the file operations from it. Every
 * lookup of a file goes through find(), which folds case, so two spellings reach the same entry.
 * The test sets up entries, faults and switches through the public members, runs the rename logic,
 * and then reads the entries, journals and trashed names back. Calls that yield a descriptor
 * report failure as a negative errno, while those that return a plain status use a positive one.
 */
#pragma once

#include "fileoperations.h"

#include <QList>
#include <QMap>

#include <cerrno>
#include <dirent.h>
#include <functional>

// An in-memory folder that compares names without case, as FAT and exFAT
// do, with neither no-replace renames nor hard links, and an inode number
// for each spelling of a name, as FUSE drivers give them. For the rename
// logic only: copies are proven on real media.
class CaseInsensitiveFolder : public FileOperations
{
public:
    struct Entry
    {
        QByteArray name;
        QByteArray content;
    };

    QList<Entry> entries;
    // Runs before each plain rename; a non-zero errno fails it.
    std::function<int(const QByteArray &from, const QByteArray &to)> renameFault;
    // Like an SFTP share's cache: a spelling once found taken is reported
    // taken until the end, even after its file has left it.
    bool remembersTakenNames = false;

    // Does not look for an existing entry of that name; a caller that needs the name free must
    // check first, as claim() does.
    void add(const QByteArray &name, const QByteArray &content)
    {
        entries.append({ name, content });
    }

    int openFolder(const QByteArray &) override { return 3; }
    void closeFolder(int) override { }
    int tryLockFolder(int) override { return 0; }
    FolderPlace placeOf(int) override { return { "card", "/card", false }; }

    // EINVAL is what Linux answers when a file system does not support the no-replace flag, and
    // EPERM from link() below is its answer where there are no hard links.
    int renameNoReplace(int, const QByteArray &, const QByteArray &) override { return EINVAL; }
    int renameReplacing(int, const QByteArray &from, const QByteArray &to) override
    {
        if (renameFault)
            if (const int error = renameFault(from, to))
                return error;
        // Looked up after the fault hook, so changes the hook makes to the entries count.
        const qsizetype source = find(from);
        if (source < 0)
            return ENOENT;
        const qsizetype target = find(to);
        // A case-only rename finds the same entry as source and target; removing it would lose the
        // file.
        if (target >= 0 && target != source)
            entries.removeAt(target);
        // Searched again because the removal may have shifted the source: with entries b, a and a
        // rename of a to b, the source moves from 1 to 0.
        entries[find(from)].name = to;
        return 0;
    }
    int link(int, const QByteArray &, const QByteArray &) override { return EPERM; }
    bool writesNamesFirst(int) override { return false; }
    bool keepsInodes(int) override { return false; }
    NameLimits nameLimits(int) override { return {}; }
    int moveToTrash(int folder, const QByteArray &name) override
    {
        // Recorded before the removal, so a failed attempt on a missing name shows up here too.
        trashed.append(name);
        return unlink(folder, name);
    }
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
        if (find(name) < 0)
            return ENOENT;
        // The inode number comes from the spelling asked for, not the stored one: img.jpg and
        // IMG.JPG reach one entry but get different numbers. The size is the entry's own.
        identity = { 1, ino_t(qHash(name)), S_IFREG, off_t(entries[find(name)].content.size()) };
        return 0;
    }
    int claim(int, const QByteArray &name) override
    {
        // Compared byte by byte, unlike find(): another spelling of a remembered name is not
        // reported from here.
        if (remembersTakenNames && m_taken.contains(name))
            return EEXIST;
        if (find(name) >= 0) {
            m_taken.append(name);
            return EEXIST;
        }
        // A successful claim leaves an empty file behind that holds the name.
        add(name, {});
        return 0;
    }

    int readNames(int, const NameVisitor &each) override
    {
        // names() returns a copy, so a visitor may change the entries during the loop.
        for (const QByteArray &name : names())
            each(name, DT_UNKNOWN, 0);
        return 0;
    }
    int openSource(int, const QByteArray &, struct stat &) override { return -ENOSYS; }
    int createUnnamed(int, mode_t) override { return -ENOSYS; }
    int createNamed(int, const QByteArray &, mode_t) override { return -ENOSYS; }
    int copyContent(int, int, const CopyProgress &) override { return ENOSYS; }
    int copyTimes(int, const struct stat &) override { return ENOSYS; }
    int flushFile(int) override { return ENOSYS; }
    int linkUnnamed(int, int, const QByteArray &) override { return ENOSYS; }
    int closeFile(int file) override
    {
        // Forgetting the descriptor is what lets openJournal() open that journal again.
        m_openJournals.remove(file);
        return 0;
    }
    // Journals in memory, by name; those of batches that no longer run
    // are the ones not open here.
    int createJournal(QByteArray &name) override
    {
        if (!journalsWritable)
            return -EROFS;
        // The first journal is 1-0-1.journal with descriptor 1001. openJournal() draws on the same
        // counter, so no two descriptors are equal.
        name = QByteArray::number(++m_journalsMade) + "-0-1.journal";
        journals[name];
        m_openJournals.insert(journalFile + m_journalsMade, name);
        return journalFile + m_journalsMade;
    }
    int writeJournal(int journal, const QByteArray &content) override
    {
        if (!journalsWritable)
            return ENOSPC;
        // Replaces the whole content; nothing is appended.
        journals[m_openJournals.value(journal)] = content;
        return 0;
    }
    QList<QByteArray> journalNames() override { return journals.keys(); }
    int openJournal(const QByteArray &name, QByteArray &content) override
    {
        if (!journals.contains(name))
            return -ENOENT;
        // A journal still open counts as locked by a running batch.
        if (m_openJournals.values().contains(name))
            return -EWOULDBLOCK;
        content = journals.value(name);
        m_openJournals.insert(journalFile + ++m_journalsMade, name);
        return journalFile + m_journalsMade;
    }
    int removeJournal(const QByteArray &name) override
    {
        return journals.remove(name) ? 0 : ENOENT;
    }
    int setJournalAside(const QByteArray &name, const QByteArray &) override
    {
        journalsSetAside.append(name);
        return journals.remove(name) ? 0 : ENOENT;
    }
    // No history: undo is tried on real folders.
    int createHistory(QByteArray &) override { return -ENOSYS; }
    int openHistory(const QByteArray &) override { return -ENOSYS; }
    int appendHistory(int, const QByteArray &) override { return ENOSYS; }
    QList<QByteArray> historyNames() override { return {}; }
    int readHistory(const QByteArray &, QByteArray &, qsizetype, struct timespec &) override
    {
        return ENOSYS;
    }
    int removeHistory(const QByteArray &) override { return ENOSYS; }

    QByteArray bootTag() override { return "0123abcd"; }

    QMap<QByteArray, QByteArray> journals;
    QList<QByteArray> journalsSetAside;
    QList<QByteArray> trashed;
    bool journalsWritable = true;

    QList<QByteArray> names() const
    {
        QList<QByteArray> result;
        for (const Entry &entry : entries)
            result.append(entry.name);
        return result;
    }

private:
    static constexpr int journalFile = 1000;
    QList<QByteArray> m_taken;
    QMap<int, QByteArray> m_openJournals;
    int m_journalsMade = 0;

    // Letters beyond ASCII too, as exFAT's table of capitals folds them.
    qsizetype find(const QByteArray &name) const
    {
        // Bytes that are not valid UTF-8 all decode to the replacement character, so different
        // invalid names can compare equal here.
        const QString folded = QString::fromUtf8(name).toCaseFolded();
        for (qsizetype i = 0; i < entries.size(); ++i)
            if (QString::fromUtf8(entries[i].name).toCaseFolded() == folded)
                return i;
        return -1;
    }
};
