// One table of batch behaviours, run on every medium people rename on: the
// Linux file systems, FUSE drivers for exFAT, FAT32 and NTFS on loop devices,
// and SFTP shares. Each test mounts its medium and unmounts it at its end;
// where mounting is not possible it skips and says why.

#include "batch.h"
#include "batchprocess.h"
#include "folderfixture.h"
#include "leftovers.h"
#include "medium.h"
#include "posixfileoperations.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <future>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

using Snapshot = std::map<QByteArray, QByteArray>;

// What a medium showed, for the record of which medium does what.
void seen(const QString &what)
{
    // RecordProperty keeps one value per key, so a test that calls this more than once has only
    // its last line in the report. The printf shows each of them.
    testing::Test::RecordProperty("seen", what.toStdString());
    std::printf("[   seen   ] %s\n", what.toUtf8().constData());
}

void write(const QByteArray &folder, const QByteArray &name, const QByteArray &content)
{
    FolderFixture::writeTo(folder, name, content);
}

// The size must be a multiple of 4: the generator fills whole 32-bit words, and with a size of 10
// the last 2 bytes would stay uninitialized. A fixed seed gives the same bytes on every run, so a
// content mismatch can be reproduced.
QByteArray randomBytes(qint64 size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(seed);
    generator.fillRange(reinterpret_cast<quint32 *>(bytes.data()), size / 4);
    return bytes;
}

// Dot names count as leftovers here, since no test in this table writes a source file under one.
// Most tests want this list empty once a batch has ended.
QList<QByteArray> hiddenNames(const QByteArray &folder)
{
    QList<QByteArray> hidden;
    for (const QByteArray &name : namesIn(folder))
        if (name.startsWith('.'))
            hidden.append(name);
    return hidden;
}

// Clears the folder between the rounds of a test, dot names included. unlink() does not remove
// folders and its errors are dropped, so a test that makes a folder has to rmdir it itself.
void removeAll(const QByteArray &folder)
{
    for (const QByteArray &name : namesIn(folder))
        ::unlink((folder + '/' + name).constData());
}

// Whether two spellings that differ in case name one file here.
bool ignoresCase(const QByteArray &folder)
{
    // The folder must not hold either spelling yet, or stat() would find that file and not the
    // probe.
    write(folder, "Case-Probe", "x");
    struct stat st;
    const bool same = ::stat((folder + "/case-probe").constData(), &st) == 0;
    ::unlink((folder + "/Case-Probe").constData());
    return same;
}

// Whether the medium takes a name, found by creating it.
bool takesName(const QByteArray &folder, const QByteArray &name)
{
    // O_EXCL makes the probe fail on a name that is already there, so it never unlinks a test's
    // own file. It also means that the name must be free when this is asked: a taken name, like
    // any other error, reads as a refusal.
    const QByteArray path = folder + '/' + name;
    const int file = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (file < 0)
        return false;
    ::close(file);
    ::unlink(path.constData());
    return true;
}

// Media whose names are counted in UTF-16 units, as Windows counts them
// (fusefat takes no names beyond ASCII at all).
bool countsUtf16Units(const QString &medium)
{
    // Goes by the medium's name, so an external medium is treated this way only if
    // VELNIX_MEDIUM_NAME contains one of these words. "fat32-fusefat" contains neither.
    return medium.contains(u"exfat") || medium.contains(u"ntfs");
}

bool refusesWindowsCharacters(const QString &medium)
{
    // Matches exfat-fuse, sftp-exfat and fat32-fusefat, but not ntfs-3g. On the media it leaves
    // out, refusals are recorded and not demanded.
    return medium.contains(u"fat");
}

// fusefat stamps a file with the time of its last rename.
bool keepsTimesThroughRenames(const QByteArray &folder)
{
    // Sets a time far in the past, renames the file and reads the time back. A driver that stamps
    // the file on rename gives the present time instead, and a medium that cannot set times fails
    // at the first step; both return false.
    write(folder, "time-probe", "x");
    const QByteArray before = folder + "/time-probe", after = folder + "/time-probe-2";
    const struct timespec times[2] = { { 1000000000, 0 }, { 1000000000, 0 } };
    struct stat st
    {
    };
    // The order matters: the time has to be set before the rename, and stat() has to look at the
    // new name. The && chain stops at the first failure, so st is compared only after a successful
    // stat().
    const bool kept = ::utimensat(AT_FDCWD, before.constData(), times, 0) == 0
            && ::rename(before.constData(), after.constData()) == 0
            && ::stat(after.constData(), &st) == 0 && st.st_mtim.tv_sec == 1000000000;
    ::unlink(before.constData());
    ::unlink(after.constData());
    return kept;
}

// Runs each of its tests once per medium; GetParam() is the medium's name. The base class supplies
// the folder to work in, the medium itself and batch(), which runs a batch inside this process.
// Tests that need a process to kill or to run alongside another use startBatch() instead.
class OnMedium : public MediumTest
{
};

// The same fixture on a medium with little room, so that a test can fill it with a few MiB. It is
// a suite of its own because the room is settled when the medium is made, before the test body
// runs.
class OnSmallMedium : public OnMedium
{
protected:
    Medium::Room room() const override { return Medium::Small; }
};

// The copy runs on what the rename left behind and turns the names back. That works because the
// rename freed memo_a.txt and memo_b.txt; had it left either in place, the copy would find the
// name taken.
TEST_P(OnMedium, PlainRenameAndCopy)
{
    write(folder, "memo_a.txt", "a");
    write(folder, "memo_b.txt", "b");
    write(folder, "photo.jpg", "p");
    // The fates stand in byte order of the old names: memo_a.txt, memo_b.txt, photo.jpg. The last
    // has no "memo" in it and so counts as Unchanged, not as a failure.
    EXPECT_EQ(fatesOf(batch(folder, BatchAction::Rename, u"memo"_s, u"note"_s)),
              (QList { FileFate::Done, FileFate::Done, FileFate::Unchanged }));
    EXPECT_EQ(snapshotOf(folder),
              (Snapshot { { "note_a.txt", "a" }, { "note_b.txt", "b" }, { "photo.jpg", "p" } }));

    EXPECT_EQ(fatesOf(batch(folder, BatchAction::Copy, u"note"_s, u"memo"_s)),
              (QList { FileFate::Done, FileFate::Done, FileFate::Unchanged }));
    EXPECT_EQ(snapshotOf(folder),
              (Snapshot { { "memo_a.txt", "a" },
                          { "memo_b.txt", "b" },
                          { "note_a.txt", "a" },
                          { "note_b.txt", "b" },
                          { "photo.jpg", "p" } }));
}

// A folder among the names (as a listing that tells no types gives it) is
// left alone by every way of renaming and copying.
TEST_P(OnMedium, OnlyFilesAreRenamedOrCopied)
{
    write(folder, "memo_a.txt", "a");
    ASSERT_EQ(::mkdir((folder + "/memo_folder").constData(), 0755), 0);
    // memo_a.txt sorts before memo_folder, so the file's fate comes first. In the copy below the
    // order turns round, because the file is called note_a.txt by then and sorts after
    // memo_folder.
    EXPECT_EQ(fatesOf(batch(folder, BatchAction::Rename, u"memo"_s, u"note"_s)),
              (QList { FileFate::Done, FileFate::NotAFile }));
    EXPECT_EQ(fatesOf(batch(folder, BatchAction::Copy, u"_"_s, u"-"_s)),
              (QList { FileFate::NotAFile, FileFate::Done }));
    // snapshotOf() gives a folder the content "<folder>", so this also shows that memo_folder was
    // neither renamed nor copied to memo-folder.
    EXPECT_EQ(snapshotOf(folder),
              (Snapshot { { "memo_folder", "<folder>" },
                          { "note-a.txt", "a" },
                          { "note_a.txt", "a" } }));
    ::rmdir((folder + "/memo_folder").constData());
}

// A name in decomposed form (as macOS writes it) matches the text typed
// precomposed, and what the replacement does not touch keeps its form.
TEST_P(OnMedium, DecomposedNamesMatchAndKeepTheirForm)
{
    // These bytes spell the word that is searched for below as ガイド, but with the voicing marks as
    // separate code points. They are written as escapes so that no editor can quietly compose
    // them.
    const QByteArray guideNfd
            = "\xe3\x82\xab\xe3\x82\x99\xe3\x82\xa4\xe3\x83\x88\xe3\x82\x99_memo.jpg";
    // Some media take no names beyond ASCII, and there the test would fail on its own setup and
    // not on the batch.
    if (!takesName(folder, guideNfd))
        GTEST_SKIP() << "the medium takes no such names";
    write(folder, guideNfd, "g");
    EXPECT_EQ(fatesOf(batch(folder, BatchAction::Rename, u"memo"_s, u"note"_s)),
              (QList { FileFate::Done }));
    const QByteArray renamedNfd
            = "\xe3\x82\xab\xe3\x82\x99\xe3\x82\xa4\xe3\x83\x88\xe3\x82\x99_note.jpg";
    // The search text is precomposed while the name on the medium is decomposed, so a plain
    // comparison of bytes would find no match and give Unchanged.
    EXPECT_EQ(fatesOf(batch(folder, BatchAction::Copy, u"ガイド"_s, u"案内"_s)),
              (QList { FileFate::Done }));
    // The source must still have its decomposed spelling, byte for byte. Only the part that was
    // replaced takes the form of the replacement text.
    EXPECT_EQ(snapshotOf(folder), (Snapshot { { renamedNfd, "g" }, { "案内_note.jpg", "g" } }));
}

// Runs batches in which a new name is already in use, either by a bystander or by a file that the
// same batch is about to move. Neither file may be overwritten, whichever of them is handled
// first.
TEST_P(OnMedium, ChainsAndTakenNamesKeepBothFiles)
{
    // The member "after" holds for renames only. Copies are checked against "before", since they
    // must leave each source in place.
    struct Case
    {
        Snapshot before;
        QString search, replacement;
        Snapshot after;
    };
    // In the first case both digits of x11 are replaced, which gives x1111. x1 comes first and
    // wants x11, which is still held at that moment, so it keeps its name. In the second case aaa
    // becomes aa, because the search takes the first two letters and leaves the third; aa stays
    // where it is, so aaa has to stay too.
    const Case cases[] = {
        // x1 -> x11 while x11 is still there; x11 itself moves on.
        { { { "x1", "one" }, { "x11", "eleven" } },
          u"1"_s,
          u"11"_s,
          { { "x1", "one" }, { "x1111", "eleven" } } },
        // aa -> a while a is there, aaa -> aa while aa is still there.
        { { { "a", "1" }, { "aa", "2" }, { "aaa", "3" } },
          u"aa"_s,
          u"a"_s,
          { { "a", "1" }, { "aa", "2" }, { "aaa", "3" } } },
        // The new name is another file's.
        { { { "a.txt", "source" }, { "b.txt", "target" } },
          u"a"_s,
          u"b"_s,
          { { "a.txt", "source" }, { "b.txt", "target" } } },
    };
    for (const Case &c : cases) {
        for (const BatchAction action : { BatchAction::Rename, BatchAction::Copy }) {
            // Each action starts from the same files. Without this the copy would run on what the
            // rename left and prove nothing about the case.
            removeAll(folder);
            for (const auto &[name, content] : c.before)
                write(folder, name, content);
            batch(folder, action, c.search, c.replacement);
            const Snapshot after = snapshotOf(folder);
            // A rename has one right outcome, so the whole folder is compared. For a copy only the
            // sources are checked; at() throws if one of them is missing, and that fails the test
            // as well.
            if (action == BatchAction::Rename) {
                EXPECT_EQ(after, c.after);
            } else {
                // A copy keeps every original and adds only free names.
                for (const auto &[name, content] : c.before)
                    EXPECT_EQ(after.at(name), content) << name.constData();
            }
        }
    }
}

// Where the medium ignores case, the new spelling is found to exist already, but it is the very
// file being renamed. The batch must tell this from a name held by another file: the first has to
// succeed, the second has to be refused.
TEST_P(OnMedium, CaseOnlyRenameSpellsTheNewName)
{
    // Asked of the medium itself and not guessed from its name, since the same file system can be
    // set up either way.
    const bool oneFile = ignoresCase(folder);
    seen(GetParam() + (oneFile ? u": ignores case"_s : u": tells case apart"_s));
    write(folder, "IMG_1.JPG", "photo");
    write(folder, "IMG_2.JPG", "second");
    const BatchResult result = batch(folder, BatchAction::Rename, u"IMG"_s, u"img"_s);
    // Done is expected on both kinds of medium. The snapshot below then compares exact spellings,
    // so a rename that reports success but leaves IMG_1.JPG as it was is caught.
    EXPECT_EQ(fatesOf(result), (QList { FileFate::Done, FileFate::Done }));
    EXPECT_EQ(snapshotOf(folder),
              (Snapshot { { "img_1.JPG", "photo" }, { "img_2.JPG", "second" } }));

    // A copy onto the other spelling of the same file is no copy.
    batch(folder, BatchAction::Copy, u"img"_s, u"IMG"_s);
    // With one file behind both spellings the copy has no free name to go to, so the folder must
    // look as before. Where case counts, both files get a copy and two become four.
    if (oneFile) {
        EXPECT_EQ(snapshotOf(folder),
                  (Snapshot { { "img_1.JPG", "photo" }, { "img_2.JPG", "second" } }));
    } else {
        EXPECT_EQ(snapshotOf(folder).size(), 4u);
    }

    if (!oneFile) {
        // Where both spellings are two files, both stay.
        removeAll(folder);
        write(folder, "IMG_1.JPG", "upper");
        write(folder, "img_1.JPG", "lower");
        // IMG_1.JPG sorts first and wants img_1.JPG, which is another file here, so its name is
        // taken. The search itself minds case, so img_1.JPG does not match "IMG" and is Unchanged.
        EXPECT_EQ(fatesOf(batch(folder, BatchAction::Rename, u"IMG"_s, u"img"_s)),
                  (QList { FileFate::NameTaken, FileFate::Unchanged }));
        EXPECT_EQ(snapshotOf(folder),
                  (Snapshot { { "IMG_1.JPG", "upper" }, { "img_1.JPG", "lower" } }));
    }
}

// Tries each character in a rename and in a copy. Whether the medium takes the name is left open
// for most media; what must hold everywhere is that the file ends up whole under the new name or
// stays untouched under the old one, with no temporary file left.
TEST_P(OnMedium, NamesTheMediumRefusesLeaveTheFileAlone)
{
    const QString characters = u"\"*:<>?\\|"_s;
    // Counts refusals over both actions, so a character refused by rename and by copy adds 2. The
    // record below halves it to get back to characters.
    int refused = 0;
    for (const QChar character : characters) {
        for (const BatchAction action : { BatchAction::Rename, BatchAction::Copy }) {
            removeAll(folder);
            write(folder, "a.txt", "content");
            write(folder, "b.txt", "other");
            const QString replacement = u"a"_s + character;
            // For '*' the replacement is "a*" and a.txt should become a*.txt. b.txt has no "a" in
            // it and serves as the bystander that must not change.
            const QByteArray newName = (replacement + u".txt"_s).toUtf8();
            const BatchResult result = batch(folder, action, u"a"_s, replacement);
            const Snapshot after = snapshotOf(folder);
            EXPECT_EQ(after.at("b.txt"), "other");
            EXPECT_TRUE(hiddenNames(folder).isEmpty());
            // After a successful rename the folder holds the new name and b.txt, which makes 2
            // files; after a copy a.txt is there as well, which makes 3.
            if (result.files[0].fate == FileFate::Done) {
                EXPECT_EQ(after.at(newName), "content");
                EXPECT_EQ(after.size(), action == BatchAction::Rename ? 2u : 3u);
            } else {
                ++refused;
                EXPECT_EQ(after, (Snapshot { { "a.txt", "content" }, { "b.txt", "other" } }));
            }
        }
    }
    seen(GetParam() + u": refused "_s + QString::number(refused / 2) + u" of "_s
         + QString::number(characters.size()) + u" characters \"*:<>?\\|"_s);
    // These media must refuse 8 characters in 2 actions, 16 in all. A lower count would mean that
    // a forbidden name got through.
    if (refusesWindowsCharacters(GetParam())) {
        EXPECT_EQ(refused, 2 * characters.size());
    }
}

TEST_P(OnMedium, LongJapaneseNames)
{
    const QString kanji = QString(90, QChar(0x6F22)); // 270 bytes in UTF-8, 90 UTF-16 units
    // With ".txt" the name comes to 274 bytes in UTF-8 but only 94 UTF-16 units. It is therefore
    // too long for a limit of 255 bytes and well within one of 255 units, which is what tells the
    // two kinds of media apart.
    const QByteArray longName = (kanji + u".txt"_s).toUtf8();
    // Probed directly, without the batch, so that the batch's own verdict can be held against what
    // the medium really does.
    const bool takes = takesName(folder, longName);
    seen(GetParam() + (takes ? u": takes"_s : u": refuses"_s) + u" a name of 90 kanji"_s);
    if (countsUtf16Units(GetParam())) {
        EXPECT_TRUE(takes) << "counts UTF-16 units: 94 fit in 255";
    }

    for (const BatchAction action : { BatchAction::Rename, BatchAction::Copy }) {
        removeAll(folder);
        write(folder, "a.txt", "content");
        const BatchResult result = batch(folder, action, u"a"_s, kanji);
        // Starts as the untouched folder, which is the right result when the name is refused.
        // Where it is taken, a rename drops a.txt from the expectation and a copy keeps it beside
        // the long name.
        Snapshot expected { { "a.txt", "content" } };
        if (takes) {
            EXPECT_EQ(result.files[0].fate, FileFate::Done);
            if (action == BatchAction::Rename)
                expected.clear();
            expected[longName] = "content";
        } else {
            // Foreseen from the medium's kind (NameRefused), else refused by it.
            EXPECT_TRUE(result.files[0].fate == FileFate::NameRefused
                        || result.files[0].fate == FileFate::Failed);
        }
        EXPECT_EQ(snapshotOf(folder), expected);
    }
}

// A name near the limit leaves no room for a temporary name made from it;
// some shares say so with an error other than "too long".
TEST_P(OnMedium, NamesNearTheLimitAreCopiedAndRespelled)
{
    // 236 letters and a 4-byte extension make 240 bytes. That fits a limit of 255 but leaves only
    // 15 bytes, too few for a temporary name that adds much to the full name.
    const QByteArray stem(236, 'a');
    ASSERT_TRUE(takesName(folder, stem + ".JPG"));
    struct Case
    {
        BatchAction action;
        QString search;
        QString replacement;
        QByteArray newName;
    };
    // The stem has only the letter a, so the search can match nowhere but in the extension. The
    // rename changes case only and the copy goes to a new name, so that both ways of working are
    // tried at this length.
    const Case cases[] = { { BatchAction::Rename, u"JPG"_s, u"jpg"_s, stem + ".jpg" },
                           { BatchAction::Copy, u"JPG"_s, u"PNG"_s, stem + ".PNG" } };
    for (const Case &c : cases) {
        removeAll(folder);
        write(folder, stem + ".JPG", "photo");
        const BatchResult result = batch(folder, c.action, c.search, c.replacement);
        EXPECT_EQ(result.files[0].fate, FileFate::Done)
                << c.replacement.toStdString() << ": " << std::strerror(result.files[0].error);
        // The copy adds its source back to the expectation. Comparing the whole folder also
        // catches a temporary file that was left behind.
        Snapshot expected { { c.newName, "photo" } };
        if (c.action == BatchAction::Copy)
            expected[stem + ".JPG"] = "photo";
        EXPECT_EQ(snapshotOf(folder), expected) << c.replacement.toStdString();
    }
}

// Mode and times are compared only where the medium is shown to store them; elsewhere the values
// are just recorded. The content must match everywhere.
TEST_P(OnMedium, CopiesKeepContentModeAndTimesAsFarAsTheMediumDoes)
{
    const QByteArray content = randomBytes(3 << 20, 7);
    write(folder, "source.bin", content);
    const QByteArray source = folder + "/source.bin";
    // A driver may accept chmod() and ignore it, so success here is not enough. The mode read back
    // by stat() has to be 0640 as well before the copy is held to it.
    const bool keepsMode = ::chmod(source.constData(), 0640) == 0;
    const struct timespec times[2] = { { 1000000000, 0 }, { 1000000000, 0 } };
    // A time that does not survive a rename cannot be demanded of the copy: if the copy gets its
    // name by a rename, it would show the time of that rename through no fault of the batch.
    const bool keepsTimes = ::utimensat(AT_FDCWD, source.constData(), times, 0) == 0
            && keepsTimesThroughRenames(folder);
    // Read after chmod() and utimensat(), so it holds what the medium made of them, rounding
    // included. The copy is compared with this and not with the values asked for.
    struct stat original;
    ASSERT_EQ(::stat(source.constData(), &original), 0);

    EXPECT_EQ(fatesOf(batch(folder, BatchAction::Copy, u"source"_s, u"copy"_s)),
              (QList { FileFate::Done }));
    const QByteArray copyPath = folder + "/copy.bin";
    EXPECT_TRUE(QFile(QFile::decodeName(copyPath)).open(QIODevice::ReadOnly));
    QFile copy(QFile::decodeName(copyPath));
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_TRUE(copy.readAll() == content) << "content differs";
    struct stat copied;
    ASSERT_EQ(::stat(copyPath.constData(), &copied), 0);
    if (keepsMode && (original.st_mode & 0777) == 0640) {
        EXPECT_EQ(copied.st_mode & 0777, 0640u);
    }
    if (keepsTimes) {
        EXPECT_EQ(copied.st_mtim.tv_sec, original.st_mtim.tv_sec);
    }
    seen(GetParam() + u": mode "_s + QString::number(original.st_mode & 0777, 8) + u"->"_s
         + QString::number(copied.st_mode & 0777, 8) + u", mtime "_s
         + QString::number(original.st_mtim.tv_sec) + u"->"_s
         + QString::number(copied.st_mtim.tv_sec));
    EXPECT_TRUE(hiddenNames(folder).isEmpty());
}

// Makes a 16 MiB file with only 128 KiB of data in it and checks that the copy has the same bytes
// without taking the full 16 MiB. It skips where the medium cannot make such a file or stores its
// gaps as real blocks.
TEST_P(OnMedium, SparseCopyKeepsHoles)
{
    // Data at the start and in the middle; holes between and at the end.
    constexpr qint64 size = 16 << 20, piece = 64 << 10, middle = 8 << 20;
    // The file as it should read: gaps read back as zeros, so the same array serves for writing
    // the two pieces and for checking the whole copy.
    QByteArray content(size, '\0');
    content.replace(0, piece, randomBytes(piece, 13));
    content.replace(middle, piece, randomBytes(piece, 17));
    const QByteArray source = folder + "/sparse.bin";
    const int file = ::open(source.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(file, 0);
    // The second pwrite() starts at 8 MiB and leaves a gap behind the first piece. ftruncate()
    // then extends the file to 16 MiB without writing, which makes the gap at the end; a copy that
    // stops after the last data would come out too short.
    const bool made = ::pwrite(file, content.constData(), piece, 0) == piece
            && ::pwrite(file, content.constData() + middle, piece, middle) == piece
            && ::ftruncate(file, size) == 0;
    // Taken before close(), which may overwrite errno.
    const int error = made ? 0 : errno;
    ASSERT_EQ(::close(file), 0);
    if (!made) {
        seen(GetParam() + u": makes no file with gaps: "_s
             + QString::fromLocal8Bit(strerror(error)));
        GTEST_SKIP() << GetParam().toStdString() << " makes no file with gaps";
    }
    struct stat original;
    ASSERT_EQ(::stat(source.constData(), &original), 0);
    const int reader = ::open(source.constData(), O_RDONLY);
    // A file system that knows no holes reports the end of the file as the first one. An answer
    // equal to the size therefore means none, and a negative one means that the question is not
    // supported.
    const off_t firstHole = ::lseek(reader, 0, SEEK_HOLE);
    ::close(reader);
    // st_blocks counts units of 512 bytes. The full file would take 32768 of them, and one that
    // takes 16384 or more is treated as having no holes worth keeping.
    if (qint64(original.st_blocks) * 512 >= size / 2 || firstHole < 0 || firstHole >= size) {
        seen(GetParam() + u": keeps no holes"_s);
        GTEST_SKIP() << GetParam().toStdString() << " keeps no holes";
    }

    EXPECT_EQ(fatesOf(batch(folder, BatchAction::Copy, u"sparse"_s, u"copy"_s)),
              (QList { FileFate::Done }));
    QFile copy(QFile::decodeName(folder + "/copy.bin"));
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_TRUE(copy.readAll() == content) << "content differs";
    struct stat copied;
    ASSERT_EQ(::stat((folder + "/copy.bin").constData(), &copied), 0);
    // The allowance is 1 MiB, or 2048 blocks, for media that allocate in larger pieces. If the
    // source takes 256 blocks, the copy may take 2304, still far from the 32768 of a copy that
    // filled its holes.
    EXPECT_LE(copied.st_blocks, original.st_blocks + (1 << 20) / 512)
            << "the copy takes more room than its source";
    seen(GetParam() + u": blocks "_s + QString::number(original.st_blocks) + u"->"_s
         + QString::number(copied.st_blocks));
}

// The source fits and its copy does not. The failed copy must leave neither its new name nor a
// hidden file, and the source must still read back whole.
TEST_P(OnSmallMedium, ACopyThatRunsOutOfSpaceLeavesNothing)
{
    // Midway, and on the last block, where a share reports it at close().
    for (const bool lastBlock : { false, true }) {
        removeAll(folder);
        // Measured anew in each round, after the folder has been emptied, because the sizes below
        // are shares of what is free now.
        const qint64 room = medium->freeBytes();
        // With 4 MiB free, the midway round takes 60% for the source, so its copy runs out after
        // about two thirds. The other round takes 2 MiB and 64 KiB; source and copy together are
        // 128 KiB too large, so nearly the whole copy is written before the room ends.
        const qint64 size = lastBlock ? room / 2 + (64 << 10) : room * 6 / 10;
        // Rounded down to a multiple of 4, as randomBytes() needs it.
        const QByteArray content = randomBytes(size & ~qint64(3), 11);
        write(folder, "big.bin", content);
        write(folder, "small.txt", "small");
        const BatchResult result = batch(folder, BatchAction::Copy, u"big"_s, u"cpy"_s);
        // A copy that failed is under no name, and its result names none.
        EXPECT_EQ(result.files[0].newName,
                  result.files[0].fate == FileFate::Done ? QByteArray("cpy.bin") : QByteArray());
        seen(GetParam() + (lastBlock ? u": last block"_s : u": midway"_s) + u" fate "_s
             + QString::number(int(result.files[0].fate)) + u" error "_s
             + QString::number(result.files[0].error));
        // The list includes dot names, so the comparisons below also fail if part of the copy
        // stays behind under a hidden name.
        const QList<QByteArray> names = namesIn(folder);
        if (result.files[0].fate == FileFate::Done) {
            // Media that share blocks between copies need no room for one.
            EXPECT_EQ(names, (QList<QByteArray> { "big.bin", "cpy.bin", "small.txt" }));
            QFile copy(QFile::decodeName(folder + "/cpy.bin"));
            ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
            EXPECT_TRUE(copy.readAll() == content);
        } else {
            EXPECT_EQ(result.files[0].fate, FileFate::Failed);
            EXPECT_EQ(names, (QList<QByteArray> { "big.bin", "small.txt" }));
        }
        // Running out of room must not harm the source either, whichever way the copy ended.
        QFile original(QFile::decodeName(folder + "/big.bin"));
        ASSERT_TRUE(original.open(QIODevice::ReadOnly));
        EXPECT_TRUE(original.readAll() == content);
    }
}

// Two processes work through the same names at the same time, so each meets files that the other
// has already moved or names it has just taken. Which of them handles a file is left open; the
// contents at the end are not.
TEST_P(OnMedium, TwoInstancesRunningOneBatchLoseNothing)
{
    Snapshot before;
    for (int i = 1; i <= 50; ++i) {
        const QByteArray name = "IMG_" + QByteArray::number(i).rightJustified(4, '0') + ".JPG";
        // Each photo has a content of its own, so one file lost and another doubled cannot cancel
        // out in the count below.
        before[name] = "photo " + QByteArray::number(i);
        write(folder, name, before[name]);
    }
    for (const char *action : { "rename", "copy" }) {
        const Snapshot start = snapshotOf(folder);
        // The copy round works on what the rename round left, so it has to search for PIC, the
        // names given there.
        const char *search = action == QByteArray("rename") ? "IMG" : "PIC";
        const char *replacement = action == QByteArray("rename") ? "PIC" : "CPY";
        const pid_t first = startBatch(folder, action, search, replacement);
        // Started without waiting for the first. Each runner reads the folder for itself, so the
        // second may list some names that are already new; those do not match the search and are
        // left alone.
        const pid_t second = startBatch(folder, action, search, replacement);
        ASSERT_GT(first, 0);
        ASSERT_GT(second, 0);
        EXPECT_TRUE(finishedWell(first));
        EXPECT_TRUE(finishedWell(second));
        waitForTheDriversHiddenNames(folder);
        const Snapshot after = snapshotOf(folder);
        EXPECT_TRUE(hiddenNames(folder).isEmpty()) << action;
        // A multiset, so that doubles count. After the rename each content is expected once, after
        // the copy twice: once for the source and once for a single copy, although two processes
        // tried to make it.
        std::multiset<QByteArray> expected = contentsOf(start);
        if (action == QByteArray("copy"))
            for (const QByteArray &content : contentsOf(start))
                expected.insert(content);
        EXPECT_EQ(contentsOf(after), expected) << action << ": a file was lost or doubled";
        for (const auto &[name, content] : after)
            EXPECT_FALSE(name.startsWith("IMG")) << name.constData();
    }
}

// Reads the file through the hash in pieces, so that large files need not fit in memory. A file
// that cannot be opened gives an empty array, which equals no digest, so a missing copy fails the
// comparison.
QByteArray sha(const QByteArray &path)
{
    QFile file(QFile::decodeName(path));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    return hash.result();
}

// Kills a copy with SIGKILL, which gives the process no chance to tidy up. The new name may then
// be absent or hold the whole file, but never a part of it; one hidden file may remain.
TEST_P(OnMedium, AKilledCopyLeavesNothingOrTheWholeCopy)
{
    const QByteArray content = randomBytes(medium->largeFileSize(), 3);
    write(folder, "big.bin", content);
    const QByteArray digest = sha(folder + "/big.bin");

    // How long a whole copy takes here, to kill the others at points of it.
    QElapsedTimer timer;
    // The time includes starting the process. It sets the moment of the early kill only; the later
    // ones wait for the runner's own reports and do not depend on how steady the medium's speed
    // is.
    timer.start();
    ASSERT_TRUE(finishedWell(startBatch(folder, "copy", "big", "timed")));
    const qint64 whole = timer.elapsed();
    EXPECT_EQ(sha(folder + "/timed.bin"), digest);
    ::unlink((folder + "/timed.bin").constData());
    seen(GetParam() + u": a copy of "_s + QString::number(content.size() >> 20) + u" MiB takes "_s
         + QString::number(whole) + u" ms"_s);

    // Once by the clock early on, then at points of the copy that the
    // runner reports (every few MiB where the medium copies in blocks).
    for (const int percent : { 5, 15, 50, 85 }) {
        int output = -1;
        // Only the first round goes by the clock: if a whole copy took 2000 ms, the kill comes
        // after 100 ms, possibly before any progress has been printed.
        const bool byClock = percent == 5;
        const pid_t copying = startBatch(folder, "copy", "big", "out", &output);
        ASSERT_GT(copying, 0);
        // Becomes false when the copy ended before it reported this share of the bytes. That is no
        // failure; it is only told apart in the record, since such a kill hit nothing.
        bool reached = true;
        if (byClock)
            std::this_thread::sleep_for(std::chrono::milliseconds(whole * percent / 100));
        else
            reached = waitUntilCopied(output, percent);
        ::kill(copying, SIGKILL);
        ::waitpid(copying, nullptr, 0);
        ::close(output);
        // The killed process has been reaped by now, so it writes nothing more. What may still
        // change is the driver's own hidden names, which must not be counted as the batch's.
        waitForTheDriversHiddenNames(folder);

        const QList<QByteArray> names = namesIn(folder);
        const QList<QByteArray> hidden = hiddenNames(folder);
        EXPECT_LE(hidden.size(), 1) << percent << "%";
        // The kill may come after the copy got its name, so out.bin is allowed to exist. It must
        // then have the digest of the source.
        if (names.contains("out.bin")) {
            EXPECT_EQ(sha(folder + "/out.bin"), digest) << "a partial copy under the name";
        }
        seen(GetParam() + u": killed at "_s + QString::number(percent)
             + (byClock           ? u"% of the time: "_s
                        : reached ? u"% of the bytes: "_s
                                  : u"% (had ended): "_s)
             + (names.contains("out.bin") ? u"whole copy"_s : u"no copy"_s) + u", "_s
             + QString::number(hidden.size()) + u" hidden"_s);

        // Copying again mends what the kill cut short.
        for (const QByteArray &name : hidden)
            ::unlink((folder + '/' + name).constData());
        // Unlinking the leftovers may itself make the driver hide them for a while, so the wait is
        // repeated before the next run.
        waitForTheDriversHiddenNames(folder);
        // If the killed run had already finished out.bin, this one finds the name in use and the
        // file stays as it is. The digest has to match either way.
        ASSERT_TRUE(finishedWell(startBatch(folder, "copy", "big", "out")));
        EXPECT_EQ(sha(folder + "/out.bin"), digest);
        ::unlink((folder + "/out.bin").constData());
    }
}

// A batch killed at moments spread over its run, and the folder opened
// again as the window opens it: every file is under its old name or its new
// one, every copy whole or absent, and nothing hidden or empty is left.
TEST_P(OnMedium, ABatchKilledAtAnyMomentLeavesEveryFileVisible)
{
    // Search and replacement must both be 3 bytes long: the checks below swap the first 3 bytes of
    // a name to get from old to new and back.
    struct Run
    {
        const char *action;
        const char *search;
        const char *replacement;
    };
    const Run runs[] = { { "rename", "img", "IMG" }, // case only
                         { "rename", "img", "pic" },
                         { "copy", "img", "pic" } };
    // A new seed on every run spreads the kills over more moments as time goes by. It goes into
    // the failure messages, so that a failing run's moments can be drawn again.
    const quint32 seed = QRandomGenerator::global()->generate();
    QRandomGenerator moments(seed);
    for (const Run &run : runs) {
        // Every tenth file is empty, 6 of the 60. A recovery that removed any empty file as a
        // leftover would lose these and fail the test. The others each have their own content, so
        // that mixed-up files show.
        const auto fill = [&] {
            removeAll(folder);
            for (int i = 1; i <= 60; ++i) {
                const QByteArray number = QByteArray::number(i).rightJustified(3, '0');
                write(folder, "img_" + number + ".jpg", i % 10 ? "photo " + number : QByteArray());
            }
            return snapshotOf(folder);
        };
        QElapsedTimer timer;
        timer.start();
        // The time of this first fill tells how fast the medium is: over 500 ms means 3 kills
        // instead of 8. restart() returns that time and begins anew, so the next reading covers
        // the undisturbed batch alone.
        const Snapshot before = fill();
        // Where the medium is slow (a share in a throwaway machine), fewer
        // kills keep the test within its time.
        const int kills = timer.restart() > 500 ? 3 : 8;
        ASSERT_TRUE(finishedWell(startBatch(folder, run.action, run.search, run.replacement)));
        // At least 1, because the kill moments are drawn from the range below this number and a
        // very quick batch may measure 0 ms.
        const qint64 whole = std::max<qint64>(timer.elapsed(), 1);

        int cutShort = 0;
        for (int kill = 0; kill < kills; ++kill) {
            // Puts back the same files under the same names, so "before" stays valid for each
            // kill.
            fill();
            // Drawn in whole milliseconds and turned into microseconds: with a batch of 40 ms the
            // kill comes after 0 to 39000 µs.
            const qint64 after = moments.bounded(whole) * 1000;
            const pid_t batch = startBatch(folder, run.action, run.search, run.replacement);
            ASSERT_GT(batch, 0);
            std::this_thread::sleep_for(std::chrono::microseconds(after));
            ::kill(batch, SIGKILL);
            int status = 0;
            ::waitpid(batch, &status, 0);
            // A batch that had already ended when the signal was sent exits normally and is not
            // counted. The record thus shows how many kills really cut something short.
            cutShort += WIFSIGNALED(status) ? 1 : 0;

            PosixFileOperations operations;
            // Does the tidying in this process, after the killed one is gone. The checks below
            // judge the folder after this step, not the state that the kill itself left.
            putLeftoversRightIn(operations, folder);
            waitForTheDriversHiddenNames(folder);
            const Snapshot now = snapshotOf(folder);
            const std::string where = run.action + (" " + std::string(run.replacement))
                    + " killed after " + std::to_string(after) + " µs, seed "
                    + std::to_string(seed);
            EXPECT_TRUE(hiddenNames(folder).isEmpty()) << where;
            for (const auto &[name, content] : before) {
                // img_001.jpg gives pic_001.jpg, or IMG_001.jpg in the run that changes case only.
                // The snapshot's keys are exact spellings, so old and new stay apart even where
                // the medium ignores case.
                const QByteArray newName = run.replacement + name.mid(3);
                const bool old = now.count(name) && now.at(name) == content;
                const bool moved = now.count(newName) && now.at(newName) == content;
                // A copy must leave the source in place, and its new name is either absent or
                // whole. For a rename it is enough that the content is under one of the two names.
                if (run.action == QByteArray("copy"))
                    EXPECT_TRUE(old && (!now.count(newName) || moved)) << name.constData() << where;
                else
                    EXPECT_TRUE(old || moved) << name.constData() << where;
            }
            EXPECT_EQ(now.size() <= 2 * before.size(), true) << where;
            for (const auto &[name, content] : now) {
                // The same swap backwards: pic_001.jpg must go back to a known img_001.jpg with
                // the same content, and a file under its old name maps to itself. Anything else in
                // the folder, such as an empty placeholder for a full photo, is reported as left
                // behind.
                const QByteArray oldName = run.search + name.mid(3);
                EXPECT_TRUE(before.count(oldName) && before.at(oldName) == content)
                        << "left behind: " << name.constData() << " " << where;
            }
        }
        seen(GetParam() + u": "_s + QString::fromLatin1(run.action) + u' '
             + QString::fromLatin1(run.replacement) + u": "_s + QString::number(cutShort)
             + u" of "_s + QString::number(kills) + u" kills landed during a batch of "_s
             + QString::number(whole) + u" ms"_s);
    }
}

// The processes below pid, read from /proc; the deepest first.
QList<pid_t> descendantsOf(pid_t pid)
{
    // A process that has gone, or a kernel that does not offer the children file, gives an empty
    // list and no error.
    QList<pid_t> found;
    QFile children(u"/proc/%1/task/%1/children"_s.arg(pid));
    if (!children.open(QIODevice::ReadOnly))
        return found;
    // The file is one line of numbers with spaces between them. Without children it is empty, and
    // splitting that still gives one empty piece, which the check below passes over.
    for (const QByteArray &child : children.readAll().simplified().split(' ')) {
        if (child.isEmpty())
            continue;
        // The child's own descendants go in before the child. Whoever kills in this order reaches
        // the lower processes before their parents are gone.
        found += descendantsOf(child.toInt());
        found.append(child.toInt());
    }
    return found;
}

// Mounts an ext4 image, shares it over SFTP and kills the server side while a batch copies on the
// share. The outcome is read from the served folder directly, as the share no longer answers.
TEST(SftpShare, ACopyCutShortByALostConnectionLeavesNothingUnderTheNewName)
{
    if (!qEnvironmentVariableIsEmpty("VELNIX_MEDIUM_DIR"))
        GTEST_SKIP() << "runs on its own share, not on a folder mounted elsewhere";
    // Declared before the two mounts, so it is destroyed after them: the share is unmounted first,
    // then the image it serves, and then the folders go.
    FolderFixture base;
    base.makeFolder("served");
    base.makeFolder("share");
    // 256 MiB hold the 96 MiB source and a full copy of it, so the copy cannot fail for want of
    // room instead of the lost connection.
    const ScopedMount served(ScopedMount::Ext4, 256, base.pathOf("served"));
    if (!served.isMounted())
        GTEST_SKIP() << served.failure();
    const ScopedMount share(ScopedMount::Sftp, base.pathOf("share"), {}, base.pathOf("served"));
    if (!share.isMounted())
        GTEST_SKIP() << share.failure();
    const QByteArray content = randomBytes(96 << 20, 5);
    // Written on the server's side, which spares sending 96 MiB over the connection before the
    // test proper begins.
    write(base.pathOf("served"), "big.bin", content);

    int output = -1;
    const pid_t copying = startBatch(base.pathOf("share"), "copy", "big", "out", &output);
    ASSERT_GT(copying, 0);
    // Waits for the runner's report so that the connection drops with the copy under way. A copy
    // that ended sooner would make the rest of the test pass without testing anything.
    ASSERT_TRUE(waitUntilCopied(output, 30)) << "the copy ended before the connection could drop";
    // The server side of the connection goes away, as when a network fails.
    for (const pid_t connection : descendantsOf(share.serverProcess()))
        ::kill(connection, SIGKILL);
    const bool ended = std::async(std::launch::async, [copying] { return finishedWell(copying); })
                               .wait_for(std::chrono::seconds(60))
            == std::future_status::ready;
    ::close(output);
    ASSERT_TRUE(ended) << "the batch hangs on the lost share";

    // On the server: the original, and at most the hidden part of the copy.
    QList<QByteArray> names = namesIn(base.pathOf("served"));
    // ext4 makes this folder itself in a new file system; it would upset the count below.
    names.removeAll("lost+found");
    EXPECT_TRUE(names.contains("big.bin"));
    EXPECT_FALSE(names.contains("out.bin")) << "a cut-short copy under the new name";
    // That is big.bin and at most one hidden part. Nothing tidies up here, so a part may remain,
    // but not under the new name.
    EXPECT_LE(names.size(), 2);
    seen(u"sftp-ext4: connection dropped at 30%: "_s + QString::number(names.size() - 1)
         + u" hidden left"_s);
}

// The list of names is read when gtest sets up the tests, so VELNIX_MEDIUM_DIR has to be in the
// environment when the program starts.
INSTANTIATE_TEST_SUITE_P(Media, OnMedium, testing::ValuesIn(Medium::names()), mediumNameOf);
INSTANTIATE_TEST_SUITE_P(Media, OnSmallMedium, testing::ValuesIn(Medium::names()), mediumNameOf);

} // namespace
