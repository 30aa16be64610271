// The preview's plan, made from one read of the folder and what the medium's
// kind tells of the names it takes, foretells what the batch then does to
// each file, on every medium people rename on: chains and swaps, names
// taken (in another spelling where the medium ignores case), names freed by
// the same batch, and names too long or with characters the medium refuses.

#include "batch.h"
#include "batchplan.h"
#include "batchprocess.h"
#include "folderfixture.h"
#include "medium.h"
#include "posixfileoperations.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRandomGenerator>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

class PreviewOnMedium : public MediumTest
{
protected:
    // A random small folder whose names clash often. Names the medium does
    // not take are not made.
    QList<QByteArray> fill(QRandomGenerator &random)
    {
        for (const QByteArray &name : namesIn(folder))
            if (::unlink((folder + '/' + name).constData()) != 0)
                ::rmdir((folder + '/' + name).constData());
        QList<QByteArray> letters { "a", "b", "B", "é", "É" };
        if (!foldsAccents())
            letters.removeLast();
        for (int i = random.bounded(2, 9); i > 0; --i) {
            QByteArray name;
            for (int j = random.bounded(1, 4); j > 0; --j)
                name += letters[random.bounded(int(letters.size()))];
            // "ab" stays the subfolder: an SFTP client remembers for a
            // while what kind an entry was.
            if (name == "ab")
                continue;
            const int file = ::open((folder + '/' + name).constData(),
                                    O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            if (file >= 0) {
                ::write(file, name.constData(), size_t(name.size()));
                ::close(file);
            }
        }
        ::mkdir((folder + "/ab").constData(), 0755);
        waitForTheDriversHiddenNames(folder);
        // The files as the window lists them, some left out of the list yet
        // holding their names. (An SFTP share does not tell a folder from a
        // file when read: the batch finds out, as the window's listing did.)
        QList<QByteArray> listed;
        for (const QByteArray &name : namesIn(folder)) {
            struct stat entry;
            if (!name.startsWith('.') && random.bounded(5) > 0
                && ::lstat((folder + '/' + name).constData(), &entry) == 0
                && S_ISREG(entry.st_mode))
                listed.append(name);
        }
        return listed;
    }

    // The kernel's FAT driver, mounted as desktops mount it, folds the case
    // of ASCII letters alone when it looks a name up, and yet finds É taken
    // by é when it makes a name: what it does there is not foreseen.
    bool foldsAccents() const { return GetParam() != u"kernel-vfat"_s; }
};

TEST_P(PreviewOnMedium, ThePlanForetellsTheBatch)
{
    const quint32 seed = QRandomGenerator::global()->generate();
    QRandomGenerator random(seed);
    const QStringList searches { u"a"_s, u"b"_s, u"B"_s, u"é"_s };
    // A long text makes names too long: 260 bytes for ASCII everywhere; in
    // kanji, too long for a medium that counts bytes, not for one that
    // counts characters.
    const QStringList replacements { u""_s,
                                     u"a"_s,
                                     u"b"_s,
                                     u"B"_s,
                                     foldsAccents() ? u"É"_s : u"é"_s,
                                     u":"_s,
                                     u"x?"_s,
                                     QString(130, u'x'),
                                     u"京都"_s.repeated(45) };
    const int rounds = GetParam().startsWith(u"sftp") ? 8 : 24;
    PosixFileOperations operations;
    for (int round = 0; round < rounds; ++round) {
        BatchRequest request;
        request.folder = QFile::decodeName(folder);
        request.names = fill(random);
        request.searchText = searches[random.bounded(int(searches.size()))];
        request.replacementText = replacements[random.bounded(int(replacements.size()))];
        request.action = random.bounded(3) == 0 ? BatchAction::Copy : BatchAction::Rename;
        const std::string what = "seed " + std::to_string(seed) + ", round " + std::to_string(round)
                + ": " + (request.action == BatchAction::Copy ? "copy " : "rename ")
                + request.searchText.toStdString() + " -> "
                + request.replacementText.left(8).toStdString();

        const int handle = operations.openFolder(folder);
        ASSERT_GE(handle, 0);
        const std::optional<FolderFacts> facts = readFolderFacts(operations, handle);
        operations.closeFolder(handle);
        ASSERT_TRUE(facts.has_value()) << what;
        const BatchPlan plan = planBatch(request, facts);
        // The batch as the window runs it: planned from the names alone, the
        // rest learned from the medium as it goes.
        const BatchResult result = runBatch(request, operations);
        waitForTheDriversHiddenNames(folder);

        const NameLimits &limits = facts->limits;
        const bool kindUnknown
                = limits.maxBytes == 0 && limits.maxUnits == 0 && !limits.refusesWindowsCharacters;
        ASSERT_EQ(result.files.size(), plan.size()) << what;
        for (qsizetype i = 0; i < plan.size(); ++i) {
            const FileResult &done = result.files[i];
            const FileFate foretold
                    = plan[i].fate == FileFate::NotReached ? FileFate::Done : plan[i].fate;
            // On a share, what only the medium could tell: a refusal, or a
            // name the client still reports taken after the batch freed it
            // (an SFTP client remembers taken spellings). What follows in
            // the batch no longer goes as planned.
            if (kindUnknown && foretold == FileFate::Done
                && (done.fate == FileFate::Failed || done.fate == FileFate::NameTaken
                    || done.fate == FileFate::NameRefused))
                break;
            ASSERT_EQ(int(done.fate), int(foretold))
                    << what << ": " << request.names[i].constData() << " -> "
                    << plan[i].newName.left(40).constData() << " on " << GetParam().toStdString();
            if (foretold == FileFate::Done || foretold == FileFate::NameTaken) {
                ASSERT_EQ(done.newName, plan[i].newName) << what;
            }
            if (foretold == FileFate::NameRefused) {
                ASSERT_EQ(int(done.problem), int(plan[i].problem)) << what;
            }
        }
    }
}

// What a medium's kind tells of the names it takes, read without writing:
// FAT and exFAT count UTF-16 units and refuse the characters Windows keeps;
// the kernel's own disks count bytes.
TEST_P(PreviewOnMedium, KnowsTheNamesTheMediumTakes)
{
    PosixFileOperations operations;
    const int handle = operations.openFolder(folder);
    ASSERT_GE(handle, 0);
    const NameLimits limits = operations.nameLimits(handle);
    operations.closeFolder(handle);
    const QString name = GetParam();
    const bool windows = name.contains(u"fat") && !name.startsWith(u"sftp");
    EXPECT_EQ(limits.refusesWindowsCharacters, windows);
    EXPECT_EQ(limits.maxUnits, windows || name.startsWith(u"ntfs") ? 255 : 0);
    const bool countsBytes
            = QStringList { u"tmpfs"_s, u"ext4"_s, u"xfs"_s, u"btrfs"_s, u"kernel-ext4"_s }
                      .contains(name);
    EXPECT_EQ(limits.maxBytes, countsBytes ? 255 : 0);
    EXPECT_EQ(limits.asciiOnly, name.contains(u"fusefat"));
}

} // namespace

INSTANTIATE_TEST_SUITE_P(Media, PreviewOnMedium, testing::ValuesIn(Medium::names()), mediumNameOf);
