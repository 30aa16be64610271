#pragma once

#include "backgroundbatch.h"
#include "folderlisting.h"

#include <QAction>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <memory>

class BatchProgressDialog;
class QAction;
class FileOperations;
class FolderListBox;
class InputBlock;

// One batch as the window runs it, from start to end. Meanwhile the window
// takes no input, File1 keeps the listing the batch works through and its
// folder is not watched; a batch that runs long shows its progress. At the
// end File1 shows the folder as it then is, the account of the files left
// (if any) is shown, and finished() tells the window.
class WindowBatch : public QObject
{
    Q_OBJECT

public:
    // record is told what the batch does, for undo.
    WindowBatch(BatchRequest request, std::shared_ptr<FileOperations> operations,
                std::shared_ptr<BatchRecord> record, FolderListing *files, FolderListBox *folders,
                QWidget *window);
    // Stops the batch after the file in hand, waiting for that no longer
    // than the batch's patience.
    ~WindowBatch() override;

    // Begins once the open folder is found to be the one listed; one that
    // went ends the batch at once, leaving every file untouched.
    void start();
    // The window is closing: the batch stops after the file in hand and
    // ends without an account. On a medium that does not answer it ends
    // after the batch's patience without waiting further, and File1 stays
    // held, since reading the folder would hang too.
    void stopForClose();
    bool closing() const { return m_closing; }
    // The account, where one is shown, offers to take the batch back.
    void offerUndo(QAction *undo) { m_undo = undo; }

Q_SIGNALS:
    // The batch is over as far as the window goes: input is taken again.
    void finished();

private:
    void startBatch();
    void showProgressDialog();
    void showProgress();
    void stopByUser();
    void batchOver();
    void leaveBehind();
    void endForWindow();

    FolderListing *const m_files;
    FolderListBox *const m_folders;
    QWidget *const m_window;
    // File1's folder as read after the batch, and its watch added before
    // that, on a thread of the batch that holds it too: the thread may
    // outlive this object.
    struct ReadAfterBatch
    {
        FolderWatch::Added watch;
        FolderListing::SortedNames table;
    };
    const std::shared_ptr<ReadAfterBatch> m_readAfterBatch;
    // After the table it reads into: it goes first and waits for its threads.
    std::unique_ptr<BackgroundBatch> m_batch;
    std::unique_ptr<InputBlock> m_inputBlock;
    QPointer<BatchProgressDialog> m_progressDialog;
    QTimer m_progressDelay;
    QTimer m_progressTimer;
    bool m_closing = false;
    QPointer<QAction> m_undo;
};
