#pragma once

#include "batchinputs.h"
#include "filepattern.h"

#include <QListView>

#include <memory>

class FileListModel;
class FileNameTable;

// File1: the files of one folder that match the pattern, sorted as a file
// manager sorts them. Each name is kept as the bytes the file system holds.
// Setting the folder or the pattern reads the folder afresh.
class FileListBox : public QListView, public FileListing
{
    Q_OBJECT

public:
    explicit FileListBox(QWidget *parent = nullptr);
    ~FileListBox() override;

    QString path() const { return m_path; }
    void setPath(const QString &path);
    QString pattern() const { return m_patternText; }
    // Refuses a pattern it cannot use and keeps the previous one.
    bool setPattern(const QString &text);

    // A re-read in two halves, so that reading and sorting a large folder
    // can run on another thread: readSorted() runs on any thread and reuses
    // the previous table's order when the names are the same; show() runs
    // on the window's. Nothing read means the folder cannot be read.
    using SortedNames = std::shared_ptr<const FileNameTable>;
    static SortedNames readSorted(const QString &path, const SortedNames &previous);
    void show(SortedNames table);
    SortedNames table() const { return m_table; }

    qsizetype count() const override;
    QByteArray fileName(qsizetype position) const override;
    void reread() override;

private:
    FileListModel *m_model;
    QString m_path;
    QString m_patternText;
    FilePattern m_pattern;
    // The last read, sorted; a read that finds the same names reuses its order.
    SortedNames m_table;
};
