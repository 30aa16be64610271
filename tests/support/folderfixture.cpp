/*
 * Makes a temporary folder, fills it and reads it back through POSIX calls, so that file names
 * stay the exact bytes a test gave. QTemporaryDir supplies the folder and its unique name; both
 * constructors check it before anything is written. The free functions work on any folder, and the
 * members pass them the fixture's own path. Snapshots map each name to its content, or to a marker
 * for what is not a readable regular file, so that a test can compare a whole folder in one
 * expectation.
 */
#include "folderfixture.h"

#include <gtest/gtest.h>

#include <QFile>

#include <algorithm>
#include <stdexcept>

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A file that cannot be opened gives a marker instead of a failure, so it shows up in the
// comparison of snapshots.
QByteArray readFile(const QByteArray &path)
{
    const int fd = ::open(path.constData(), O_RDONLY);
    if (fd < 0)
        return "<unreadable>";
    QByteArray content;
    char buffer[65536];
    ssize_t got;
    while ((got = ::read(fd, buffer, sizeof buffer)) > 0)
        content.append(buffer, got);
    ::close(fd);
    return content;
}

} // namespace

FolderFixture::FolderFixture()
{
    requireFolder();
}

FolderFixture::FolderFixture(const QByteArray &parent)
    : m_dir(QFile::decodeName(parent) + QStringLiteral("/fixture-XXXXXX"))
{
    requireFolder();
}

// Contents are visited before their folder, so remove() finds each folder already emptied as far
// as possible. Links are not followed: the link goes and its target stays.
FolderFixture::~FolderFixture()
{
    // QTemporaryDir removes by decoded names, which misses every name that is
    // not UTF-8; this goes by the bytes, and stays on the fixture's medium.
    if (m_dir.isValid())
        ::nftw(
                path().constData(),
                [](const char *entry, const struct stat *, int, FTW *) {
                    ::remove(entry);
                    return 0; // what cannot go is left to QTemporaryDir
                },
                16, FTW_DEPTH | FTW_PHYS | FTW_MOUNT);
}

void FolderFixture::requireFolder() const
{
    // Without its folder, path() would be empty and every name would land
    // in / (writable when the tests run as root).
    if (!m_dir.isValid())
        throw std::runtime_error("cannot make a temporary folder: "
                                 + m_dir.errorString().toStdString());
}

QByteArray FolderFixture::path() const
{
    return QFile::encodeName(m_dir.path());
}

QByteArray FolderFixture::pathOf(const QByteArray &name) const
{
    return path() + '/' + name;
}

void FolderFixture::write(const QByteArray &name, const QByteArray &content) const
{
    writeTo(path(), name, content);
}

void FolderFixture::writeTo(const QByteArray &folder, const QByteArray &name,
                            const QByteArray &content)
{
    // An existing file of that name is emptied first and so replaced.
    const int fd = ::open((folder + '/' + name).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // A failed assertion returns from this function alone; the caller goes on, with its test
    // marked as failed.
    ASSERT_GE(fd, 0) << "cannot create " << name.constData();
    ASSERT_EQ(::write(fd, content.constData(), content.size()), content.size());
    ::close(fd);
}

QByteArray FolderFixture::read(const QByteArray &name) const
{
    return readFile(pathOf(name));
}

bool FolderFixture::exists(const QByteArray &name) const
{
    struct stat st;
    // lstat() looks at the link itself, so a link with a missing target exists too.
    return ::lstat(pathOf(name).constData(), &st) == 0;
}

void FolderFixture::makeFolder(const QByteArray &name) const
{
    ASSERT_EQ(::mkdir(pathOf(name).constData(), 0755), 0);
}

std::map<QByteArray, QByteArray> FolderFixture::snapshot() const
{
    return snapshotOf(path());
}

QList<QByteArray> FolderFixture::names() const
{
    QList<QByteArray> result;
    for (const auto &entry : snapshot())
        result.append(entry.first);
    return result;
}

std::map<QByteArray, QByteArray> snapshotOf(const QByteArray &folder)
{
    std::map<QByteArray, QByteArray> result;
    DIR *dir = ::opendir(folder.constData());
    // A folder that cannot be opened gives the same empty map as an empty folder.
    if (!dir)
        return result;
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        const QByteArray full = folder + '/' + name;
        struct stat st;
        // A name that vanished since readdir() is left out.
        if (::lstat(full.constData(), &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode)) {
            result[name] = "<folder>";
        } else if (S_ISLNK(st.st_mode)) {
            char target[4096];
            const ssize_t length = ::readlink(full.constData(), target, sizeof target);
            // readlink() adds no terminating zero, so the length decides; a failure leaves just
            // the arrow.
            result[name] = "-> " + QByteArray(target, length > 0 ? length : 0);
        } else if (S_ISREG(st.st_mode)) {
            result[name] = readFile(full);
        } else {
            result[name] = "<special>"; // reading a FIFO would wait for a writer
        }
    }
    ::closedir(dir);
    return result;
}

QList<QByteArray> namesIn(const QByteArray &folder)
{
    QList<QByteArray> result;
    DIR *dir = ::opendir(folder.constData());
    if (!dir)
        return result;
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            result.append(name);
    }
    ::closedir(dir);
    // readdir() promises no order, and tests compare whole lists.
    std::sort(result.begin(), result.end());
    return result;
}

// Equal contents are kept as often as they occur, so a test can show that no file's content was
// lost or doubled whatever the names are now.
std::multiset<QByteArray> contentsOf(const std::map<QByteArray, QByteArray> &snapshot)
{
    std::multiset<QByteArray> result;
    for (const auto &entry : snapshot)
        result.insert(entry.second);
    return result;
}

// Bytes outside the readable set appear as percent codes: byte E9 prints as %E9, so names that are
// not UTF-8 stay distinguishable. GoogleTest finds this overload because it lies in the global
// namespace, as QByteArray does.
void PrintTo(const QByteArray &bytes, std::ostream *out)
{
    *out << '"' << bytes.toPercentEncoding(" ./_-()[]*?~!,;:=+#@$&'").constData() << '"';
}

void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}
