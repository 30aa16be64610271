#pragma once

#include <QByteArray>
#include <QList>

class FileOperations;

// What putting a folder's leftovers right did, and what it left to the user.
struct LeftoversReport
{
    int putRight = 0;
    // Hidden names of batches of another boot on a folder that other
    // machines reach too, where such a batch may still be running: nothing
    // is done with them without the user's word.
    QList<QByteArray> awaitingWord;
    // Files that a move by link cut short left under two names, where the
    // medium cannot tell that both are one file: old name, new name.
    QList<std::pair<QByteArray, QByteArray>> underTwoNames;
    // A batch holds the folder: it puts the folder right itself.
    bool folderBusy = false;
};

struct LeftoversRequest
{
    // The folder's hidden names as just read (the caller's own read), or
    // nothing to have them read here; only needed to find names of batches
    // of another boot, which no journal here may tell of.
    const QList<QByteArray> *hiddenNames = nullptr;
    bool lookForNamesOfOtherBoots = true;
    // The user has said to put right what batches of another boot left on
    // a folder other machines reach too.
    bool userSaidSo = false;
};

// Puts right what batches that no longer run left in the open folder, whose
// batch lock the caller holds. What a journal of this user's proves that
// its batch made is put right, in the folder that journal belongs to and
// nowhere else: a file under a temporary name goes back to its old name (on
// to its new one where the old is taken, else to a visible name made from
// the old one); an empty claim, an unfinished copy and a probe are removed
// while each is still what the batch made; a file moved by link whose old
// name was not yet dropped loses that name while it is still the same file.
// A step that cannot be put right now stays in its journal for the next
// time. Journals of batches that still run, here or in another instance,
// are locked and left alone; journals that cannot be trusted are set aside.
//
// Hidden names of batches of an earlier boot, which no longer run here,
// are put right by what the names tell, journal or none, on media that only
// this machine reaches. After a power cut the medium may not have been
// checked yet: what a batch of an earlier boot left is never freed but
// moved to the medium's trash, since its clusters may be shared with a
// named file.
LeftoversReport putLeftoversRight(FileOperations &operations, int folder,
                                  const LeftoversRequest &request = {});

// The same for a folder that the window shows, opened here by its path,
// unless a batch holds it (that batch puts it right itself, before it
// starts).
LeftoversReport putLeftoversRightIn(FileOperations &operations, const QByteArray &folderPath,
                                    const LeftoversRequest &request = {});
