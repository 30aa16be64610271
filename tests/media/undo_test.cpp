// Undo and redo on every medium people rename on: random batches taken back
// to the exact folder they started from and done again, also after the
// batch was killed midway and the program started anew, and files changed
// by others in between left as they are.

#include "batch.h"
#include "batchhistory.h"
#include "batchprocess.h"
#include "folderfixture.h"
#include "historyrecorder.h"
#include "leftovers.h"
#include "medium.h"
#include "posixfileoperations.h"
#include "userfolders.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>
#include <QRandomGenerator>

#include <csignal>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

using Snapshot = std::map<QByteArray, QByteArray>;

BatchResult recordedBatch(const QByteArray &folder, BatchAction action, const QString &search,
                          const QString &replacement)
{
    const std::unique_ptr<HistoryRecorder> record = HistoryRecorder::forBatch();
    return batch(folder, action, search, replacement, record.get());
}

// What one snapshot has that the other has not, or has otherwise: the
// whole snapshots are too long to read.
std::string differences(const Snapshot &now, const Snapshot &expected)
{
    std::string told;
    for (const auto &[name, content] : now)
        if (!expected.count(name) || expected.at(name) != content)
            told += " +" + name.toStdString();
    for (const auto &[name, content] : expected)
        if (!now.count(name) || now.at(name) != content)
            told += " -" + name.toStdString();
    return told;
}

enum class Way { Undo, Redo };

// Ctrl+Z or Ctrl+Shift+Z as the window runs it, with what the history on
// disk says now; nullopt where there is nothing to take back or do again.
std::optional<BatchResult> historyBatch(const QByteArray &folder, Way way)
{
    PosixFileOperations operations;
    const QString path = QFile::decodeName(folder);
    const QList<HistoryEntry> entries
            = BatchHistory::readFolder(operations, path, QDateTime::currentMSecsSinceEpoch());
    const std::optional<qsizetype> target = way == Way::Undo ? BatchHistory::undoTarget(entries)
                                                             : BatchHistory::redoTarget(entries);
    if (!target)
        return std::nullopt;
    const BatchHistory::Action action = way == Way::Undo
            ? BatchHistory::undo(entries[*target], path)
            : BatchHistory::redo(entries[*target], path);
    BatchResult result = runBatch(action.request, planBatch(action.request), operations, nullptr,
                                  action.record.get());
    waitForTheDriversHiddenNames(folder);
    return result;
}

class UndoOnMedium : public MediumTest
{
protected:
    // Random small folders whose names clash often: chains, swaps, taken
    // names, and case-only renames.
    Snapshot fill(QRandomGenerator &random)
    {
        for (const QByteArray &name : namesIn(folder))
            ::unlink((folder + '/' + name).constData());
        const QList<QByteArray> letters { "a", "b", "A", "ab" };
        for (int i = random.bounded(3, 12); i > 0; --i) {
            QByteArray name;
            for (int j = random.bounded(1, 4); j > 0; --j)
                name += letters[random.bounded(int(letters.size()))];
            name += ".txt";
            if (!QFile::exists(QFile::decodeName(folder + '/' + name)))
                FolderFixture::writeTo(folder, name, name + QByteArray::number(random.generate()));
        }
        waitForTheDriversHiddenNames(folder);
        return snapshotOf(folder);
    }

    FolderFixture base;
    UserFolders user { base };
};

TEST_P(UndoOnMedium, RandomBatchesComeBackExactlyAndGoAgain)
{
    const quint32 seed = QRandomGenerator::global()->generate();
    QRandomGenerator random(seed);
    const QStringList texts { u"a"_s, u"b"_s, u"A"_s, u"ab"_s, u"ba"_s, u""_s };
    const int rounds = GetParam().startsWith(u"sftp") ? 3 : 8;
    for (int round = 0; round < rounds; ++round) {
        const Snapshot before = fill(random);
        const BatchAction action = random.bounded(3) == 0 ? BatchAction::Copy : BatchAction::Rename;
        const QString search = texts[random.bounded(int(texts.size()) - 1)];
        const QString replacement = texts[random.bounded(int(texts.size()))];
        const std::string where = "seed " + std::to_string(seed) + ", round "
                + std::to_string(round) + ": " + (action == BatchAction::Copy ? "copy " : "rename ")
                + search.toStdString() + " -> " + replacement.toStdString();

        recordedBatch(folder, action, search, replacement);
        const Snapshot after = snapshotOf(folder);

        const std::optional<BatchResult> undone = historyBatch(folder, Way::Undo);
        if (after == before) {
            EXPECT_FALSE(undone.has_value()) << where << ": a batch that did nothing";
            continue;
        }
        ASSERT_TRUE(undone.has_value()) << where;
        EXPECT_EQ(snapshotOf(folder), before) << where;
        EXPECT_TRUE(std::all_of(undone->files.cbegin(), undone->files.cend(),
                                [](const FileResult &file) { return file.fate == FileFate::Done; }))
                << where;

        ASSERT_TRUE(historyBatch(folder, Way::Redo).has_value()) << where;
        EXPECT_EQ(snapshotOf(folder), after) << where;
        ASSERT_TRUE(historyBatch(folder, Way::Undo).has_value()) << where;
        EXPECT_EQ(snapshotOf(folder), before) << where;
        EXPECT_FALSE(historyBatch(folder, Way::Undo).has_value())
                << where << ": nothing more to take back";
    }
}

TEST_P(UndoOnMedium, FilesChangedSinceAreLeftAndNothingIsReplaced)
{
    for (const char *name : { "img_1.jpg", "img_2.jpg", "img_3.jpg", "img_4.jpg" })
        FolderFixture::writeTo(folder, name, QByteArray("photo ") + name);
    recordedBatch(folder, BatchAction::Rename, u"img"_s, u"pic"_s);
    // Others at work meanwhile: one photo edited, one removed, and a new
    // file under the old name of a third.
    FolderFixture::writeTo(folder, "pic_1.jpg", "edited, and longer than before");
    ::unlink((folder + "/pic_2.jpg").constData());
    FolderFixture::writeTo(folder, "img_3.jpg", "a new photo");
    waitForTheDriversHiddenNames(folder);

    const std::optional<BatchResult> undone = historyBatch(folder, Way::Undo);
    ASSERT_TRUE(undone.has_value());
    // Taken back last first.
    EXPECT_EQ(fatesOf(*undone),
              (QList<FileFate> { FileFate::Done, FileFate::NameTaken, FileFate::Missing,
                                 FileFate::Changed }));
    const Snapshot expected { { "img_3.jpg", "a new photo" },
                              { "img_4.jpg", "photo img_4.jpg" },
                              { "pic_1.jpg", "edited, and longer than before" },
                              { "pic_3.jpg", "photo img_3.jpg" } };
    EXPECT_EQ(snapshotOf(folder), expected);
}

TEST_P(UndoOnMedium, AnUndoKilledBeforeItsRecordsReachedTheHistoryIsFinishedByTheNext)
{
    for (int i = 1; i <= 6; ++i)
        FolderFixture::writeTo(folder, "img_" + QByteArray::number(i) + ".jpg",
                               "photo " + QByteArray::number(i));
    const Snapshot before = snapshotOf(folder);
    recordedBatch(folder, BatchAction::Rename, u"img"_s, u"pic"_s);
    // What an undo killed midway leaves where its last records were lost:
    // some files back under their old names, the history unaware.
    for (const char *number : { "6", "5", "4" }) {
        const QByteArray from = folder + "/pic_" + number + ".jpg";
        const QByteArray to = folder + "/img_" + number + ".jpg";
        ASSERT_EQ(::rename(from.constData(), to.constData()), 0);
    }
    waitForTheDriversHiddenNames(folder);
    const std::optional<BatchResult> undone = historyBatch(folder, Way::Undo);
    ASSERT_TRUE(undone.has_value());
    EXPECT_EQ(snapshotOf(folder), before);
    // fusefat stamps a renamed file with the time: the three it finds under
    // their old names cannot be told from others' files there.
    if (!GetParam().contains(u"fusefat")) {
        EXPECT_EQ(fatesOf(*undone), QList<FileFate>(6, FileFate::Done))
                << "files found back already are counted as taken back";
    }
}

TEST_P(UndoOnMedium, CopiesGoToTheTrashOnlyWhileTheyAreTheCopiesMade)
{
    for (const char *name : { "img_1.jpg", "img_2.jpg" })
        FolderFixture::writeTo(folder, name, QByteArray("photo ") + name);
    const Snapshot before = snapshotOf(folder);
    recordedBatch(folder, BatchAction::Copy, u"img"_s, u"cpy"_s);
    FolderFixture::writeTo(folder, "cpy_2.jpg", "written over since, by another program");
    waitForTheDriversHiddenNames(folder);

    const std::optional<BatchResult> undone = historyBatch(folder, Way::Undo);
    ASSERT_TRUE(undone.has_value());
    EXPECT_EQ(fatesOf(*undone), (QList<FileFate> { FileFate::Changed, FileFate::Done }));
    Snapshot expected = before;
    expected["cpy_2.jpg"] = "written over since, by another program";
    EXPECT_EQ(snapshotOf(folder), expected);
}

TEST_P(UndoOnMedium, ABatchKilledMidwayIsTakenBackAfterARestart)
{
    const quint32 seed = QRandomGenerator::global()->generate();
    QRandomGenerator moments(seed);
    const auto fill = [&] {
        for (const QByteArray &name : namesIn(folder))
            ::unlink((folder + '/' + name).constData());
        for (int i = 1; i <= 60; ++i) {
            const QByteArray number = QByteArray::number(i).rightJustified(3, '0');
            FolderFixture::writeTo(folder, "img_" + number + ".jpg", "photo " + number);
        }
        waitForTheDriversHiddenNames(folder);
        return snapshotOf(folder);
    };
    for (const char *action : { "rename", "copy" }) {
        const Snapshot before = fill();
        const auto started = std::chrono::steady_clock::now();
        ASSERT_TRUE(finishedWell(startBatch(folder, action, "img", "pic")));
        const auto whole = std::max<qint64>(1,
                                            std::chrono::duration_cast<std::chrono::microseconds>(
                                                    std::chrono::steady_clock::now() - started)
                                                    .count());
        ASSERT_TRUE(historyBatch(folder, Way::Undo).has_value());
        ASSERT_EQ(snapshotOf(folder), before) << action << ": the whole batch taken back";

        for (int kill = 0; kill < 4; ++kill) {
            fill();
            const qint64 after = moments.bounded(whole);
            const pid_t batch = startBatch(folder, action, "img", "pic");
            ASSERT_GT(batch, 0);
            std::this_thread::sleep_for(std::chrono::microseconds(after));
            ::kill(batch, SIGKILL);
            ::waitpid(batch, nullptr, 0);
            // The program started anew: the folder opened, then Ctrl+Z.
            PosixFileOperations operations;
            putLeftoversRightIn(operations, folder);
            waitForTheDriversHiddenNames(folder);
            historyBatch(folder, Way::Undo);
            Snapshot now = snapshotOf(folder);
            // The file in hand when the batch was killed may stay under
            // its new name where nobody can tell that it is the batch's: on
            // an SFTP share, a file linked under its new name whose old one
            // was not dropped yet (the two may be two files there); with
            // fusefat, which stamps a file with the time of its renaming, a
            // file renamed or a copy named just before the kill; on an SMB
            // share (the kernel's client), a file renamed just before the
            // kill, which no longer showed the size and time it had.
            if (GetParam().startsWith(u"sftp") || GetParam().contains(u"fusefat")
                || GetParam().contains(u"smb")) {
                qsizetype inHand = 0;
                for (const auto &[name, content] : Snapshot(now)) {
                    const QByteArray oldName = "img" + name.mid(3);
                    if (before.count(name) || !before.count(oldName)
                        || before.at(oldName) != content)
                        continue;
                    ++inHand;
                    now.erase(name);
                    now[oldName] = content;
                }
                EXPECT_LE(inHand, 1) << action << " killed after " << after << " µs";
            }
            EXPECT_EQ(now, before) << differences(now, before) << action << " killed after "
                                   << after << " µs, seed " << seed;
        }
    }
}

} // namespace

INSTANTIATE_TEST_SUITE_P(Media, UndoOnMedium, testing::ValuesIn(Medium::names()), mediumNameOf);
