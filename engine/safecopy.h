#pragma once

#include "batchjournal.h"
#include "fileoperations.h"

#include <QByteArray>

class BatchProgress;
class SafeRenamer;

// Copies a file of the folder to a new name in it, never replacing another
// file. The copy is written where nobody sees it and given its name only
// when complete and on the medium, so that a crash, a power cut or a full
// medium never leaves a partial copy under the new name. Permission bits
// and times go with it where the medium keeps them. Returns 0 or an errno
// value (ECANCELED when progress, which may be null, asked to stop; nothing
// is left then).
int copyWithoutReplacing(SafeRenamer &renamer, const QByteArray &from, const QByteArray &to,
                         BatchProgress *progress);

// One copy in two halves, so that a batch can write a group of copies,
// let the medium take all their data at once, and then name them one by
// one: waiting for the medium once per file is what makes copies slow on a
// disk or a card.
class CopyInHand
{
public:
    explicit CopyInHand(SafeRenamer &renamer);
    // Not named by then: abandoned, and nothing of it is left.
    ~CopyInHand();
    CopyInHand(const CopyInHand &) = delete;
    CopyInHand &operator=(const CopyInHand &) = delete;

    // Writes the copy of from where nobody sees it and starts its data on
    // the way to the medium. 0 or an errno value; nothing is left on error.
    int start(const QByteArray &from, const QByteArray &to, BatchProgress *progress);
    // Once the medium holds the data, gives the copy its name. 0 or an
    // errno value; nothing is left on error.
    int finish();
    // Of the file copied, as it was when the copy started.
    qint64 size() const { return m_size; }

private:
    int startUnder(int in, const struct stat &source, BatchProgress *progress);
    void abandon();

    SafeRenamer &m_renamer;
    QByteArray m_to;
    int m_out = -1;
    qint64 m_size = 0;
    // Where the medium has no unnamed files: the copy's hidden name, and
    // the journal's note of it.
    QByteArray m_temporary;
    BatchJournal::Step m_step;
};
