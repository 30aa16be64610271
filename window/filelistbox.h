#pragma once

#include "batchinputs.h"
#include "filepattern.h"

#include <QListView>

#include <memory>

class FileListModel;
class FileNameTable;
class FolderWatch;
class QTimer;

// File1: the files of one folder that match the pattern, sorted as a file
// manager sorts them. Each name is kept as the bytes the file system holds.
// The folder is read when it is set, when it is told to re-read, and a
// moment after other programs change it; the pattern filters the names
// already read, so typing never touches the medium.
class FileListBox : public QListView, public FileListing
{
    Q_OBJECT

public:
    explicit FileListBox(QWidget *parent = nullptr);
    ~FileListBox() override;

    QString path() const { return m_path; }
    // A different folder starts at the top of its list.
    void setPath(const QString &path);
    QString pattern() const { return m_patternText; }
    // A pattern no file name can match lists nothing, and false is returned.
    bool setPattern(const QString &text);

    // A re-read in two halves, so that reading and sorting a large folder
    // can run on another thread: readSorted() runs on any thread and reuses
    // the order of the previous table, or of the expected one, when the
    // names are the same; show() runs on the window's. Nothing read means
    // the folder cannot be read.
    using SortedNames = std::shared_ptr<const FileNameTable>;
    static SortedNames readSorted(const QString &path, const SortedNames &previous,
                                  const SortedNames &expected = nullptr);
    void show(SortedNames table);
    SortedNames table() const { return m_table; }

    qsizetype count() const override;
    QByteArray fileName(qsizetype position) const override;
    void reread() override;
    // Only where the watch sees every change, had been watching when the
    // folder was read, and has had nothing to tell since.
    std::optional<ListedEntries> entriesIfCurrent() const override;

    // While held, the listing stays as it is (a batch works through it) and
    // the folder is not watched, so that the batch's own changes queue
    // nothing. resumeWatching() watches it again before the read that ends
    // a hold; changes seen from then on, and a new folder, are taken up on
    // release, and without a read after resumeWatching() the folder is read
    // again on release.
    void holdRereads(bool hold);
    void resumeWatching();
    bool rereadsHeld() const { return m_held; }

    // How many times the folder has been read, for checking that typing a
    // pattern does not read it.
    quint64 folderReads() const { return m_folderReads; }

private:
    void filter();
    void folderChanged();
    void watchFolder();

    FileListModel *m_model;
    FolderWatch *m_watch;
    QTimer *m_rereadTimer;
    QString m_path;
    QString m_patternText;
    std::optional<FilePattern> m_pattern; // nothing: lists nothing
    // The last read, sorted; a read that finds the same names reuses its order.
    SortedNames m_table;
    bool m_held = false;
    bool m_changedWhileHeld = false;
    bool m_watchPaused = false;
    bool m_unreadSinceResume = false; // changes made while unwatched
    bool m_changedSinceRead = true; // as far as the watch told
    bool m_patternChangedWhileHeld = false;
    QString m_pathWhenReleased;
    quint64 m_folderReads = 0;
};
