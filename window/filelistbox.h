#pragma once

#include "batchinputs.h"
#include "filepattern.h"

#include <QAbstractListModel>
#include <QListView>

class FileListModel;

// File1: the files of one folder that match the pattern, sorted as a file
// manager sorts them. Each name is kept as the bytes the file system holds.
class FileListBox : public QListView, public FileListing
{
    Q_OBJECT

public:
    explicit FileListBox(QWidget *parent = nullptr);

    QString path() const { return m_path; }
    void setPath(const QString &path);
    QString pattern() const { return m_patternText; }
    // Refuses a pattern it cannot use and keeps the previous one.
    bool setPattern(const QString &text);

    qsizetype count() const override;
    QByteArray fileName(qsizetype position) const override;
    void reread() override;

private:
    FileListModel *m_model;
    QString m_path;
    QString m_patternText;
    FilePattern m_pattern;
};
