#pragma once

#include "folderfixture.h"
#include "scopedmount.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

// One medium people rename on, mounted for one test, with an empty folder
// on it. When VELNIX_MEDIUM_DIR names a folder that is already mounted,
// that folder (VELNIX_MEDIUM_NAME says what it is) is the one medium and
// nothing is mounted; VELNIX_MEDIUM_SMALL_DIR then gives one with little
// room, for the behaviours that fill a medium.
class Medium
{
public:
    // Small media hold a few MiB, so that filling them is quick.
    enum Room { Roomy, Small };

    // The media the tests run on.
    static QStringList names();

    Medium(const QString &name, Room room);
    ~Medium();
    Medium(const Medium &) = delete;
    Medium &operator=(const Medium &) = delete;

    bool isReady() const { return m_failure.isEmpty(); }
    std::string failure() const { return m_failure.toStdString(); }
    const QString &name() const { return m_name; }
    // An empty folder on the medium, removed with the medium.
    const QByteArray &folder() const { return m_folder; }
    qint64 freeBytes() const;
    // The log of the SFTP client of an sftp medium (see ScopedMount), else
    // empty.
    QByteArray clientLog() const;
    // A copy large enough to be killed midway, small enough to be quick.
    qint64 largeFileSize() const;

private:
    QByteArray mountPoint(const QByteArray &name) const;
    void mount(ScopedMount::Kind kind, const QByteArray &name, int imageMiB);
    void mount(ScopedMount::Kind kind, const QByteArray &name, const QByteArray &options,
               const QByteArray &source = {});
    bool mounted();
    void leaveRoom(qint64 bytes);

    QString m_name;
    FolderFixture m_base; // mount points, images and served folders
    std::vector<std::unique_ptr<ScopedMount>> m_mounts;
    QByteArray m_folder;
    QByteArray m_filler;
    bool m_external = false;
    QString m_failure;
};

// A test on each medium, with an empty folder on it; skipped, saying why,
// where the medium cannot be had here.
class MediumTest : public testing::TestWithParam<QString>
{
protected:
    virtual Medium::Room room() const { return Medium::Roomy; }
    void SetUp() override
    {
        medium = std::make_unique<Medium>(GetParam(), room());
        if (!medium->isReady())
            GTEST_SKIP() << GetParam().toStdString() << ": " << medium->failure();
        folder = medium->folder();
    }
    void TearDown() override { medium.reset(); }

    std::unique_ptr<Medium> medium;
    QByteArray folder;
};

// The medium's name as a test's name may hold it.
std::string mediumNameOf(const testing::TestParamInfo<QString> &info);

// A FUSE driver that is asked to remove a file whose close it has not yet
// heard of keeps the file under a name of its own until the close arrives,
// which the kernel sends without waiting. A copy's hidden file, removed just
// after it was closed or after its batch was killed, can leave such a name
// for a moment; a look at the folder waits for it to go.
void waitForTheDriversHiddenNames(const QByteArray &folder);
