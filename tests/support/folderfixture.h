#pragma once

#include <QByteArray>
#include <QTemporaryDir>

#include <QString>

#include <map>
#include <ostream>
#include <set>

// A real temporary folder whose files a test writes and reads by their
// exact byte names. Throws when the folder cannot be made, which fails the
// test before it touches anything.
class FolderFixture
{
public:
    FolderFixture();
    explicit FolderFixture(const QByteArray &parent);
    ~FolderFixture();

    QByteArray path() const;
    QByteArray pathOf(const QByteArray &name) const;

    void write(const QByteArray &name, const QByteArray &content = {}) const;
    static void writeTo(const QByteArray &folder, const QByteArray &name,
                        const QByteArray &content = {});
    QByteArray read(const QByteArray &name) const;
    bool exists(const QByteArray &name) const;
    void makeFolder(const QByteArray &name) const;

    // name -> content of every regular file; folders show as "<folder>",
    // links as "-> target".
    std::map<QByteArray, QByteArray> snapshot() const;
    QList<QByteArray> names() const;

private:
    void requireFolder() const;

    QTemporaryDir m_dir;
};

// Readable failure messages for Qt's strings.
void PrintTo(const QByteArray &bytes, std::ostream *out);
void PrintTo(const QString &text, std::ostream *out);

std::map<QByteArray, QByteArray> snapshotOf(const QByteArray &folder);
// The names in a folder, in byte order, without reading any file.
QList<QByteArray> namesIn(const QByteArray &folder);
std::multiset<QByteArray> contentsOf(const std::map<QByteArray, QByteArray> &snapshot);
