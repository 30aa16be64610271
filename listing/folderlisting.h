#pragma once

#include "batchinputs.h"
#include "detachedwork.h"
#include "filepattern.h"
#include "folderwatch.h"
#include "leftovers.h"

#include <QObject>

#include <functional>
#include <memory>

class FileListModel;
class FileNameTable;
class FileOperations;
class FolderWatch;
class QTimer;

// The files of the open folder that match the pattern, sorted as a file
// manager sorts them, each kept as the bytes the file system holds. The
// folder is read when it is set, when it is told to re-read, and a moment
// after other programs change it; the pattern filters the names already
// read, so typing never touches the medium.
//
// Reads run on threads of their own: a medium that does not answer never
// holds the window. While a folder is being read for the first time,
// nothing is listed; a later folder wins over a read that answers late.
// Opening a folder also puts right what a batch cut short left there.
class FolderListing : public QObject, public FileListing
{
    Q_OBJECT

public:
    // Leftovers are put right through the given file operations.
    explicit FolderListing(std::shared_ptr<FileOperations> operations, QObject *parent = nullptr);
    ~FolderListing() override;

    FileListModel *model() const { return m_model; }

    QString path() const { return m_path; }
    // Opens a folder (the same one again reads it afresh); an empty path
    // lists nothing.
    void setPath(const QString &path);
    QString pattern() const { return m_patternText; }
    // A pattern no file name can match lists nothing, and false is returned.
    bool setPattern(const QString &text);
    // A read of the folder has not yet been shown.
    bool isReading() const { return m_reading; }
    // With the user's word: also what batches of another boot left on a
    // folder that other machines reach.
    void putLeftoversRight();

    // A read in two halves for a batch that reads the folder when it ends
    // on a thread of its own: readSorted() runs on any thread and reuses
    // the order of the previous table, or of the expected one, when the
    // names are the same; show() runs on the listing's. Nothing read means
    // the folder cannot be read.
    using SortedNames = std::shared_ptr<const FileNameTable>;
    static SortedNames readSorted(const QString &path, const SortedNames &previous,
                                  const SortedNames &expected = nullptr);
    void show(SortedNames table);
    SortedNames table() const { return m_table; }

    qsizetype count() const override;
    QByteArray fileName(qsizetype position) const override;
    void reread();
    // Only where the watch sees every change, had been watching when the
    // folder was read, and has had nothing to tell since.
    std::optional<ListedEntries> entriesIfCurrent() const override;

    // While held, the listing stays as it is (a batch works through it) and
    // the folder is not watched, so that the batch's own changes queue
    // nothing. A batch adds the watch again with watchAdder() on its own
    // thread, before the read that ends the hold, and resumeWatching() takes
    // it up; changes seen from then on, and a new folder, are taken up on
    // release, and without a read after resumeWatching() the folder is read
    // again on release. Released without resumeWatching(), the watch is
    // added on a thread.
    void holdRereads(bool hold);
    std::function<FolderWatch::Added()> watchAdder() const;
    void resumeWatching(const FolderWatch::Added &added);
    bool rereadsHeld() const { return m_held; }

    // How many times the folder has been read, for checking that typing a
    // pattern does not read it.
    quint64 folderReads() const { return m_folderReads; }

Q_SIGNALS:
    // Another folder is listed from now on.
    void folderChanged();
    // A read started or was shown.
    void readingChanged(bool reading);
    // What putting the folder's leftovers right did, on opening a folder or
    // at the user's word, and what it left to the user.
    void leftoversLooked(const LeftoversReport &report);

private:
    // In the order of how much a read does: two asks make one read that
    // does the more.
    enum class Leftovers { Leave, PutRight, PutRightWithTheUsersWord };
    struct Read;

    void startRead(Leftovers leftovers);
    void readDone(Read read, quint64 generation);
    void setReading(bool reading);
    void filter();
    void watchedFolderChanged();
    void watchFolderLater();

    const std::shared_ptr<FileOperations> m_operations;
    FileListModel *m_model;
    FolderWatch *m_watch;
    QTimer *m_rereadTimer;
    DetachedWork m_reads;
    QString m_path;
    QString m_patternText;
    std::optional<FilePattern> m_pattern; // nothing: lists nothing
    // The last read, sorted; a read that finds the same names reuses its order.
    SortedNames m_table;
    // Tells the latest read from earlier ones that answer late.
    quint64 m_readGeneration = 0;
    bool m_reading = false;
    // Asked for while a read of the same folder was on its way: one read at
    // a time per folder, so that a folder that does not answer gathers no
    // threads.
    std::optional<Leftovers> m_readAgain;
    bool m_toldWhileReading = false;
    bool m_held = false;
    bool m_changedWhileHeld = false;
    bool m_watchPaused = false;
    bool m_unreadSinceResume = false; // changes made while unwatched
    bool m_changedSinceRead = true; // as far as the watch told
    bool m_patternChangedWhileHeld = false;
    QString m_pathWhenReleased;
    quint64 m_folderReads = 0;
};
