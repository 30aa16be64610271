// The history's records as undo reads them back: every name as its bytes,
// a record torn by a kill or a power cut dropped with all after it, and
// which batch Ctrl+Z and Ctrl+Shift+Z take.

#include "batchhistory.h"
#include "folderfixture.h"
#include "historyentry.h"
#include "inodetable.h"
#include "posixfileoperations.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Checks how batches are written to the history, read back and turned into undo and redo. Records
// are joined into the bytes of a history file and read into a HistoryEntry; from a list of entries
// BatchHistory picks the one to undo or redo, and from that entry builds the request. Identities
// made here differ only in their inode number, so that number tells which file a step or a request
// means. The table of inode numbers and the limits on kept batches are tested on their own.
FileIdentity identity(ino_t inode)
{
    return { 1, inode, S_IFREG, 10, { 100, 5 } };
}

// An entry without steps, its texts chosen to be hard to store: tabs and a newline, percent signs
// and characters beyond Latin.
HistoryEntry header(qint64 madeAt)
{
    HistoryEntry entry;
    // The length is given because the key holds NUL bytes; a plain literal would end after ext4.
    entry.folderKey = QByteArray("ext4\0/dev/sda1\0/photos", 23);
    // %0A is part of the name here and must not come back as a newline.
    entry.folderPath = "/home/u/photos\t%0A";
    entry.searchText = u"IMG_%\t"_s;
    entry.replacementText = u"京都_\n"_s;
    entry.madeAt = madeAt;
    return entry;
}

TEST(HistoryRecords, EveryNameAndTextComesBackAsItsBytes)
{
    // Holds a tab and line breaks, which could pass for the ends of fields and records, text that
    // looks like escapes, and a byte that is not valid UTF-8.
    const QByteArray hostile = "a\tb\nc\r%25%d\xff.jpg";
    // Step 0 is done with no new identity, step 1 is done as inode 9 instead of 4, and the last
    // record undoes the step with index 1.
    const QByteArray content = HistoryRecord::header(header(7))
            + HistoryRecord::starting(hostile, "plain.jpg", identity(3)) + HistoryRecord::done()
            + HistoryRecord::starting("second", hostile + "2", identity(4))
            + HistoryRecord::done(identity(9)) + HistoryRecord::undone(1, 8, identity(9));
    const std::optional<HistoryEntry> read = HistoryRecord::read("e.history", content);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->folderKey, header(7).folderKey);
    EXPECT_EQ(read->folderPath, header(7).folderPath);
    EXPECT_EQ(read->searchText, header(7).searchText);
    EXPECT_EQ(read->replacementText, header(7).replacementText);
    EXPECT_EQ(read->madeAt, 7);
    ASSERT_EQ(read->steps.size(), 2);
    EXPECT_EQ(read->steps[0].from, hostile);
    EXPECT_TRUE(read->steps[0].confirmed);
    EXPECT_TRUE(read->steps[0].identity.isSameFile(identity(3))) << "what it was before";
    EXPECT_EQ(read->steps[1].to, hostile + "2");
    EXPECT_TRUE(read->steps[1].identity.isSameFile(identity(9)));
    EXPECT_TRUE(read->steps[1].undone);
    // Two steps were done and one of them was undone, which leaves one.
    EXPECT_EQ(read->doneCount(), 1);

    // A batch killed after noting a step ahead: still to be taken back, not
    // counted as done.
    const std::optional<HistoryEntry> killed = HistoryRecord::read(
            "k.history", content + HistoryRecord::starting("c", "d", identity(5)));
    ASSERT_TRUE(killed);
    // The open step from c to d may have happened, so it counts here along with step 0; the count
    // of those known to be done leaves it out.
    EXPECT_EQ(killed->doneCount(), 2);
    EXPECT_EQ(killed->knownDoneCount(), 1);
}

TEST(HistoryRecords, AreReadUpToTheFirstThatIsNotWhole)
{
    const QByteArray whole = HistoryRecord::header(header(7))
            + HistoryRecord::starting("a", "b", identity(3)) + HistoryRecord::done();
    // Begins a step and has no record of its end, so where it is read the last step is
    // unconfirmed.
    const QByteArray next = HistoryRecord::starting("c", "d", identity(4));
    struct Case
    {
        const char *what;
        QByteArray content;
        qsizetype steps;
        bool lastConfirmed;
    };
    QByteArray flipped = whole + next;
    // Changes a single bit near the end of the last record and leaves its length as it was.
    flipped[flipped.size() - 5] ^= 1;
    // With one confirmed step in front, a case that drops the rest gives 1 and true. After the
    // zeros comes a whole record, which must still not be read. A step given up is taken out
    // again, and a name with slashes is refused although its record is whole.
    const Case cases[] = {
        { "whole", whole + next, 2, false },
        { "torn in its last record", whole + next.chopped(3), 1, true },
        { "zeros a power cut left at the end", whole + QByteArray(40, '\0') + next, 1, true },
        { "a byte changed", flipped, 1, true },
        { "a step given up", whole + next + HistoryRecord::left(), 1, true },
        { "a name that reaches out of the folder",
          whole + HistoryRecord::starting("../../.bashrc", "x", identity(5)), 1, true },
    };
    for (const Case &c : cases) {
        const std::optional<HistoryEntry> read = HistoryRecord::read("e", c.content);
        ASSERT_TRUE(read) << c.what;
        EXPECT_EQ(read->steps.size(), c.steps) << c.what;
        EXPECT_EQ(read->steps.last().confirmed, c.lastConfirmed) << c.what;
    }
    // A torn step costs the steps from there on, but without its header the batch cannot be read
    // at all.
    EXPECT_FALSE(HistoryRecord::read("e", HistoryRecord::header(header(7)).chopped(2)))
            << "no whole header, no batch";
}

// Histories written before the records' checksum was made cheaper are still
// read, and an undo appends to them records of the new kind.
TEST(HistoryRecords, OfEarlierVersionsAreStillRead)
{
    // Spelled out as text, since the functions of HistoryRecord write the newer kind of record.
    const QByteArray earlier = u"velnix-history-1\t657874342f6465762f73646131\t/home/u/photos\tr\t"
                               "IMG_\t京都_\t7\tf9ba4b88\n"
                               "P\tIMG_0001.JPG\t京都_0001.JPG\t1 3 32768 10 100 5\t2ced7983\n"
                               "D\tc10bf213\n"
                               "P\tIMG_0002.JPG\t京都_0002.JPG\t1 4 32768 10 100 5\tf490b7a4\n"
                               "D\t1 9 32768 10 100 5\t07c09ebf\n"
                               "U\t1\t8\t1 9 32768 10 100 5\t3ca09613\n"_s.toUtf8();
    const std::optional<HistoryEntry> read
            = HistoryRecord::read("e", earlier + HistoryRecord::undone(0, 9, identity(3)));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->replacementText, u"京都_"_s);
    ASSERT_EQ(read->steps.size(), 2);
    EXPECT_EQ(read->steps[1].to, u"京都_0002.JPG"_s.toUtf8());
    EXPECT_TRUE(read->steps[1].identity.isSameFile(identity(9)));
    EXPECT_TRUE(read->steps[1].undone);
    EXPECT_TRUE(read->steps[0].undone) << "the record appended since";
    EXPECT_EQ(read->undoneCount(), 2);

    QByteArray flipped = earlier;
    // Hits the record that starts the second step. That record no longer matches its checksum, so
    // it is dropped with those after it, and one step is left.
    flipped[flipped.indexOf("IMG_0002")] = 'J';
    const std::optional<HistoryEntry> changed = HistoryRecord::read("e", flipped);
    ASSERT_TRUE(changed);
    EXPECT_EQ(changed->steps.size(), 1);
}

// A batch learns each name's inode number from one read of its folder,
// which may hold many more names than the batch lists.
TEST(HistoryInodes, EveryNameReadIsFoundBeyondTheRoomFirstMade)
{
    InodeTable inodes;
    // Room for 4 names and then 10000 added, so the table has to grow and must still find the
    // early ones.
    inodes.reserve(4);
    for (int i = 1; i <= 10000; ++i)
        inodes.add("name" + QByteArray::number(i), ino_t(i));
    // 0 is also the answer for a name that is not there, so a name added with 0 looks the same as
    // an unknown one.
    inodes.add("no number", 0);
    for (int i = 1; i <= 10000; ++i)
        ASSERT_EQ(inodes.inodeOf("name" + QByteArray::number(i)), ino_t(i)) << i;
    EXPECT_EQ(inodes.inodeOf("name0"), ino_t(0));
    EXPECT_EQ(inodes.inodeOf("no number"), ino_t(0));
    // A name read twice (renamed meanwhile) tells nothing.
    inodes.add("name7", 70);
    EXPECT_EQ(inodes.inodeOf("name7"), ino_t(0));
    // name1 was found above, so a 0 now shows that it was forgotten.
    inodes.clear();
    EXPECT_EQ(inodes.inodeOf("name1"), ino_t(0));
}

TEST(HistoryBounds, KeepTheLastHundredBatchesOfThirtyDays)
{
    const FolderFixture state;
    PosixFileOperations operations(state.path() + "/velnix/batches");
    // 40 days are 3456000000 ms, more than a 32-bit int holds, so the product starts from a
    // qint64.
    const qint64 now = qint64(40) * 24 * 3600 * 1000;
    const qint64 day = qint64(24) * 3600 * 1000;
    // Three from more than thirty days ago, then 102 from the last days.
    for (int i = 0; i < 105; ++i) {
        QByteArray name;
        const int file = operations.createHistory(name);
        ASSERT_GE(file, 0);
        // Entries 0 to 2 are 31 days old and go by age. Entries 3 to 104 are 102 recent ones, so
        // the two oldest, 3 and 4, go by number, and the first one kept is 5.
        const qint64 madeAt = i < 3 ? now - 31 * day : now - day + i;
        ASSERT_EQ(operations.appendHistory(file, HistoryRecord::header(header(madeAt))), 0);
        operations.closeFile(file);
    }
    const QList<HistoryEntry> kept = BatchHistory::read(operations, now);
    ASSERT_EQ(kept.size(), BatchHistory::maxEntries);
    EXPECT_EQ(kept.first().madeAt, now - day + 5) << "the oldest of them go";
    EXPECT_EQ(kept.last().madeAt, now - day + 104);
    // Reading also removes the files of the batches it drops, so the folder does not grow without
    // end.
    EXPECT_EQ(operations.historyNames().size(), BatchHistory::maxEntries);
}

// A folder's batches, oldest first: each with its files done (d) or
// undone (u), made at a time, and undone at a time.
struct Batch
{
    QByteArray files;
    qint64 madeAt;
    qint64 undoneAt = 0;
};

QList<HistoryEntry> batches(const QList<Batch> &list)
{
    QList<HistoryEntry> entries;
    for (const Batch &batch : list) {
        HistoryEntry entry = header(batch.madeAt);
        // One step for each letter, each of them confirmed. The time of undoing is set for u and
        // stays 0 for d.
        for (const char file : batch.files)
            entry.steps.append(
                    { "a", "b", identity(1), true, file == 'u', file == 'u' ? batch.undoneAt : 0 });
        entries.append(entry);
    }
    return entries;
}

TEST(HistoryTargets, UndoTakesTheNewestDoneAndRedoTheOldestTakenBackSinceWithNothingMadeAfter)
{
    struct Case
    {
        const char *what;
        QList<Batch> batches;
        // The index of the batch in the list, or nothing if there is none to take.
        std::optional<qsizetype> undo;
        std::optional<qsizetype> redo;
    };
    // With batches undone at 9 and 8, the older one was undone last, so redo begins with it at
    // index 0. A batch made at 6, after the undo at 5, ends that redo for good: even when it is
    // itself undone at 7, redo offers index 1 and not 0.
    const Case cases[] = {
        { "none", {}, std::nullopt, std::nullopt },
        { "one done", { { "dd", 1 } }, 0, std::nullopt },
        { "one undone", { { "uu", 1, 5 } }, std::nullopt, 0 },
        { "partly undone: undo again takes the rest", { { "du", 1, 5 } }, 0, std::nullopt },
        { "two undone in turn: redo the older first",
          { { "uu", 1, 9 }, { "uu", 2, 8 } },
          std::nullopt,
          0 },
        { "a batch made after an undo ends its redo",
          { { "uu", 1, 5 }, { "dd", 6 } },
          1,
          std::nullopt },
        { "and undoing that batch offers only it again",
          { { "uu", 1, 5 }, { "uu", 6, 7 } },
          std::nullopt,
          1 },
        { "an empty batch is skipped", { { "dd", 1 }, { "", 2 } }, 0, std::nullopt },
    };
    for (const Case &c : cases) {
        const QList<HistoryEntry> entries = batches(c.batches);
        EXPECT_EQ(BatchHistory::undoTarget(entries), c.undo) << c.what;
        EXPECT_EQ(BatchHistory::redoTarget(entries), c.redo) << c.what;
    }
}

TEST(HistoryActions, UndoRenamesBackLastFirstAndRedoFirstFirst)
{
    HistoryEntry entry = header(1);
    // The file a became b, and then b0 took the free name a. The third step is already undone, and
    // its file has inode 7 since then.
    entry.steps = { { "a", "b", identity(1), true },
                    { "b0", "a", identity(2), true },
                    { "c", "d", identity(3), true, true, 4, identity(7) } };
    const BatchHistory::Action undo = BatchHistory::undo(entry, u"/f"_s);
    // Going backwards, a returns to b0 first, which frees the name for b. In the other order b
    // would find a still taken.
    EXPECT_EQ(undo.request.names, (QList<QByteArray> { "a", "b" })) << "the swap comes back right";
    EXPECT_EQ(undo.request.newNames, (QList<QByteArray> { "b0", "a" }));
    ASSERT_TRUE(undo.request.expected);
    // The first rename back is of the second step's file, so the identities follow the reversed
    // order too.
    EXPECT_EQ(undo.request.expected->at(0).inode, 2u);

    const BatchHistory::Action redo = BatchHistory::redo(entry, u"/f"_s);
    // Redo takes the steps that were undone and leaves alone the two that still stand.
    EXPECT_EQ(redo.request.names, (QList<QByteArray> { "c" }));
    EXPECT_EQ(redo.request.newNames, (QList<QByteArray> { "d" }));
    EXPECT_EQ(redo.request.expected->at(0).inode, 7u) << "as undo left it";

    entry.action = BatchAction::Copy;
    const BatchHistory::Action trash = BatchHistory::undo(entry, u"/f"_s);
    // Undoing a copy leaves the originals alone and moves the copies to the trash, by the names
    // they were given and again last first. Nothing is renamed, so there are no new names.
    EXPECT_EQ(trash.request.action, BatchAction::Trash);
    EXPECT_EQ(trash.request.names, (QList<QByteArray> { "a", "b" }));
    EXPECT_FALSE(trash.request.newNames);
}

} // namespace
