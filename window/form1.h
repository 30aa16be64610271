#pragma once

#include "batchinputs.h"
#include "detachedwork.h"

#include <QElapsedTimer>
#include <QWidget>

#include <array>
#include <memory>
#include <optional>

class DriveListBox;
class FileOperations;
class FolderListBox;
class FileListBox;
class FolderListing;
class HistoryActions;
class HistoryWindow;
class BatchRecord;
struct BatchRequest;
class QLabel;
class QLineEdit;
class QPushButton;
class PreviewWindow;
class WindowBatch;
struct LeftoversReport;

// The program's one window: volume, folder and file list on top, the search
// and replacement boxes below, the rename and copy buttons at the right.
class Form1 : public QWidget, private TextBoxes
{
    Q_OBJECT

public:
    // Renames, copies and puts leftovers right through the given file
    // operations.
    explicit Form1(std::shared_ptr<FileOperations> operations, QWidget *parent = nullptr);
    ~Form1() override;

    // Moves the window steps places down and to the right of where it
    // stands: the windows of programs running at once do not lie exactly on
    // top of each other.
    void stepAside(int steps);
    // Opens a folder, as if the user had chosen it, once it is read; one
    // that cannot be opened leaves the window where it was and is told by
    // folderNotOpened().
    void openFolder(const QString &folder);
    // A path given at the start: looked up on a thread (a share that does
    // not answer holds nothing up), then its folder opened by
    // openGivenFolder(). One that cannot be opened is told in the window,
    // and the nearest folder above it that can be is opened instead.
    void openGivenPath(const QByteArray &path);
    // A folder given at the start, once looked up: opened as openFolder()
    // does, unless the user has chosen a folder meanwhile.
    void openGivenFolder(const QString &folder);
    // From a click that starts one until batchFinished().
    bool isBatchRunning() const { return m_batch != nullptr; }

Q_SIGNALS:
    // A batch ended and File1 shows its folder afresh; or the click found
    // its folder gone before the batch began.
    void batchFinished();
    void folderNotOpened(const QString &folder);
    // The path given at the start cannot be opened: error says why, where
    // the system told (0 otherwise).
    void givenPathNotOpened(const QByteArray &path, int error);

protected:
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;

private Q_SLOTS:
    void Drive1_Change();
    void Dir1_Change();
    void Text1_Change(int Index);
    void Command1_Click(int Index);

private:
    QString text(Box box) const override;

    void placeControls();
    void openStartFolder();
    void openFailed(const QString &folder);
    void showOpenFolder();
    void describeButtons();
    void tellGivenPathNotOpened(const QByteArray &path, int error, const QString &nearest);
    void showLeftovers(const LeftoversReport &report);
    void showPreview();
    void showHistory();
    void updatePreview();
    void markPattern(bool usable);
    void startBatch(int Index);
    void undoOrRedo(bool undo);
    void startWindowBatch(BatchRequest request, std::shared_ptr<BatchRecord> record);
    void finishBatch();

    DriveListBox *Drive1;
    FolderListBox *Dir1;
    FolderListing *m_listing; // what File1 shows
    FileListBox *File1;
    std::array<QLabel *, 3> Label1;
    std::array<QLineEdit *, 3> Text1;
    std::array<QPushButton *, 2> Command1;
    // Shown only where a batch cut short left what the window did not put
    // right by itself.
    QLabel *m_leftoversNotice;
    QPushButton *m_putLeftoversRight;

    PreviewWindow *m_preview = nullptr; // made when first asked for
    std::optional<QList<QByteArray>> m_listedNames; // for the preview, until the listing changes
    HistoryActions *m_history;
    HistoryWindow *m_historyWindow = nullptr; // made when first asked for

    std::shared_ptr<FileOperations> m_operations;
    std::unique_ptr<WindowBatch> m_batch; // while one runs
    // Tried one after another while the window starts, until one opens.
    QStringList m_startFolders;
    bool m_userChoseFolder = false;
    // The folder given at the start, until it is opened or found not to be.
    QString m_givenFolder;
    QByteArray m_givenPath;
    DetachedWork m_lookUp { this };
    QElapsedTimer m_sinceBatchStart;
    int m_batchButton = -1;
};
