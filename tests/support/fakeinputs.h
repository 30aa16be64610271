#pragma once

#include "batchinputs.h"
#include "folderfixture.h"

#include <QList>

#include <array>

// The command buttons' indexes in their control array.
constexpr int Rename = 0;
constexpr int Copy = 1;

// A file listing over a real folder: a snapshot of its names that changes
// only when re-read, as the window's list does.
class SnapshotListing : public FileListing
{
public:
    explicit SnapshotListing(QByteArray folder) : m_folder(std::move(folder)) { reread(); }

    qsizetype count() const override { return m_names.size(); }
    QByteArray fileName(qsizetype position) const override { return m_names.at(position); }
    void reread()
    {
        m_names.clear();
        for (const auto &entry : snapshotOf(m_folder))
            m_names.append(entry.first);
    }

private:
    QByteArray m_folder;
    QList<QByteArray> m_names;
};

// A listing of fixed names, for runs that must not touch a real folder.
class FixedListing : public FileListing
{
public:
    explicit FixedListing(QList<QByteArray> names) : m_names(std::move(names)) { }

    qsizetype count() const override { return m_names.size(); }
    QByteArray fileName(qsizetype position) const override { return m_names.at(position); }

private:
    QList<QByteArray> m_names;
};

class FixedFolder : public FolderView
{
public:
    explicit FixedFolder(QString path) : m_path(std::move(path)) { }
    QString folderPath() const override { return m_path; }

private:
    QString m_path;
};

class FixedTexts : public TextBoxes
{
public:
    FixedTexts(QString search, QString replacement, QString pattern = QStringLiteral("*.*"))
        : m_texts { std::move(search), std::move(replacement), std::move(pattern) }
    {
    }
    QString text(Box box) const override { return m_texts.at(box); }

private:
    std::array<QString, 3> m_texts;
};
