#include "form1.h"

#include "batchcommand.h"
#include "displayname.h"
#include "drivelistbox.h"
#include "enteractivatesbutton.h"
#include "errortext.h"
#include "filelistbox.h"
#include "filelistmodel.h"
#include "folderargument.h"
#include "folderlistbox.h"
#include "folderlisting.h"
#include "frameaccessible.h"
#include "historyactions.h"
#include "historyrecorder.h"
#include "historywindow.h"
#include "leftovers.h"
#include "pathtext.h"
#include "previewwindow.h"
#include "windowbatch.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QStyleHints>

#include <utility>

using namespace Qt::StringLiterals;

namespace {

// Positions and sizes are laid out in twips, 1/1440 of an inch.
struct TwipRect
{
    int left, top, width, height;
};

constexpr int clientWidth = 7935;
constexpr int clientHeight = 4335;
constexpr int designLeft = 975;
constexpr int designTop = 1575;

QFont boxFont()
{
    QFont font;
    // No font of the first name exists on Linux; IPAPGothic is made to its
    // metrics.
    font.setFamilies(
            { u"ＭＳ Ｐゴシック"_s, u"MS PGothic"_s, u"IPAPGothic"_s, u"Noto Sans CJK JP"_s });
    font.setPointSize(12);
    font.setWeight(QFont::Normal);
    font.setItalic(false);
    return font;
}

} // namespace

Form1::Form1(std::shared_ptr<FileOperations> operations, QWidget *parent)
    : QWidget(parent,
              Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                      | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      m_operations(std::move(operations))
{
    FrameAccessible::install();
    setWindowTitle(u"ファイル名変更 Velnix"_s);
    // The installed theme's icon, or the bundled one when run from the build tree.
    setWindowIcon(QIcon::fromTheme(QStringLiteral(VELNIX_APP_ID), QIcon(u":/icons/velnix.png"_s)));

    // Labels first, so that the text boxes they overlap lie above them.
    const QStringList labelTexts = { u"変更前"_s, u"変更後"_s, u"→"_s };
    for (int i = 0; i < 3; ++i) {
        Label1[i] = new QLabel(labelTexts[i], this);
        Label1[i]->setObjectName(u"Label1(%1)"_s.arg(i));
        Label1[i]->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        Label1[i]->setFont(boxFont());
    }

    Drive1 = new DriveListBox(this);
    Drive1->setObjectName(u"Drive1"_s);
    Dir1 = new FolderListBox(this);
    Dir1->setObjectName(u"Dir1"_s);
    Dir1->setVolumeRoots(Drive1->rootPaths());
    m_listing = new FolderListing(m_operations, this);
    File1 = new FileListBox(m_listing, this);
    File1->setObjectName(u"File1"_s);
    // The three lists have no caption on screen; a screen reader names them.
    Drive1->setAccessibleName(u"ドライブ"_s);
    Drive1->view()->setAccessibleName(u"ドライブ"_s); // the list it drops down
    Dir1->setAccessibleName(u"フォルダ"_s);
    File1->setAccessibleName(u"ファイル名"_s);

    const QStringList boxNames = { u"変更前"_s, u"変更後"_s, u"ファイルの種類"_s };
    for (int i = 0; i < 3; ++i) {
        Text1[i] = new QLineEdit(this);
        Text1[i]->setObjectName(u"Text1(%1)"_s.arg(i));
        Text1[i]->setFont(boxFont());
        Text1[i]->setAccessibleName(boxNames[i]);
    }
    Text1[PatternText]->setText(u"*.*"_s);
    markPattern(true);

    const QStringList captions = { u"リネーム"_s, u"コピー"_s };
    for (int i = 0; i < 2; ++i) {
        Command1[i] = new QPushButton(captions[i], this);
        Command1[i]->setObjectName(u"Command1(%1)"_s.arg(i));
        Command1[i]->setFont(boxFont());
        Command1[i]->setAutoDefault(false);
        EnterActivatesButton::installOn(Command1[i]);
    }

    m_leftoversNotice = new QLabel(this);
    m_leftoversNotice->setObjectName(u"leftoversNotice"_s);
    m_leftoversNotice->setAccessibleName(u"中断された一括処理について"_s);
    m_leftoversNotice->setWordWrap(true);
    m_leftoversNotice->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_leftoversNotice->hide();
    m_putLeftoversRight = new QPushButton(u"片付ける"_s, this);
    m_putLeftoversRight->setObjectName(u"putLeftoversRight"_s);
    m_putLeftoversRight->setAutoDefault(false);
    m_putLeftoversRight->hide();

    // The preview: F5 anywhere in the window, or File1's context menu.
    auto *preview = new QAction(u"プレビュー"_s, this);
    preview->setObjectName(u"previewAction"_s);
    preview->setShortcut(Qt::Key_F5);
    preview->setShortcutContext(Qt::WindowShortcut);
    addAction(preview);
    File1->addAction(preview);
    // Undo and redo of the batches made in the open folder: Ctrl+Z and
    // Ctrl+Shift+Z (Ctrl+Y) in the window, outside the text boxes, which
    // undo typing.
    m_history = new HistoryActions(m_operations, this);
    addActions({ m_history->undo(), m_history->redo() });
    auto *separator = new QAction(this);
    separator->setSeparator(true);
    auto *history = new QAction(u"履歴…"_s, this);
    history->setObjectName(u"historyAction"_s);
    history->setShortcut(Qt::CTRL | Qt::Key_H);
    history->setShortcutContext(Qt::WindowShortcut);
    addAction(history);
    File1->addActions({ separator, m_history->undo(), m_history->redo(), history });
    File1->setContextMenuPolicy(Qt::ActionsContextMenu);

    placeControls();
    setTabOrder(Drive1, Dir1);
    setTabOrder(Dir1, File1);
    setTabOrder(File1, Text1[0]);
    setTabOrder(Text1[0], Text1[1]);
    setTabOrder(Text1[1], Command1[0]);
    setTabOrder(Command1[0], Command1[1]);
    setTabOrder(Command1[1], Text1[2]);
    setTabOrder(Text1[2], m_putLeftoversRight);

    openStartFolder();

    // Connected only now: no handler runs while the window starts.
    connect(Drive1, &DriveListBox::volumesChanged, this,
            [this] { Dir1->setVolumeRoots(Drive1->rootPaths()); });
    connect(Drive1, &QComboBox::currentIndexChanged, this, &Form1::Drive1_Change);
    connect(Dir1, &FolderListBox::changed, this, &Form1::Dir1_Change);
    connect(Dir1, &FolderListBox::openFailed, this, &Form1::openFailed);
    connect(Dir1, &QAbstractItemView::activated, this, [this] { m_userChoseFolder = true; });
    for (int i = 0; i < 3; ++i)
        connect(Text1[i], &QLineEdit::textChanged, this, [this, i] { Text1_Change(i); });
    for (int i = 0; i < 2; ++i)
        connect(Command1[i], &QPushButton::clicked, this, [this, i] { Command1_Click(i); });
    connect(m_putLeftoversRight, &QPushButton::clicked, m_listing,
            &FolderListing::putLeftoversRight);
    connect(m_listing, &FolderListing::leftoversLooked, this, &Form1::showLeftovers);
    connect(preview, &QAction::triggered, this, &Form1::showPreview);
    connect(history, &QAction::triggered, this, &Form1::showHistory);
    connect(m_history->undo(), &QAction::triggered, this, [this] { undoOrRedo(true); });
    connect(m_history->redo(), &QAction::triggered, this, [this] { undoOrRedo(false); });
    connect(m_listing->model(), &QAbstractItemModel::modelReset, this, [this] {
        m_listedNames.reset();
        updatePreview();
    });
    describeButtons();
    connect(m_listing->model(), &QAbstractItemModel::modelReset, this, &Form1::describeButtons);
    connect(m_listing->model(), &QAbstractItemModel::rowsInserted, this, &Form1::describeButtons);
    connect(m_listing->model(), &QAbstractItemModel::rowsRemoved, this, &Form1::describeButtons);
    connect(m_listing, &FolderListing::readingChanged, this, &Form1::describeButtons);
}

// A running batch stops after the file in hand and is waited for, but not
// on a medium that does not answer.
Form1::~Form1() = default;

void Form1::placeControls()
{
    const int dpiX = logicalDpiX();
    const int dpiY = logicalDpiY();
    const auto toRect = [dpiX, dpiY](const TwipRect &twips) {
        return QRect(twips.left * dpiX / 1440, twips.top * dpiY / 1440, twips.width * dpiX / 1440,
                     twips.height * dpiY / 1440);
    };

    const QRect client = toRect({ designLeft, designTop, clientWidth, clientHeight });
    setFixedSize(client.size());
    move(client.topLeft());

    Drive1->setGeometry(toRect({ 120, 2640, 3015, 300 }));
    Dir1->setGeometry(toRect({ 120, 120, 3015, 2400 }));
    File1->setGeometry(toRect({ 3240, 120, 2775, 2790 }));
    Text1[0]->setGeometry(toRect({ 240, 3840, 2055, 375 }));
    Text1[1]->setGeometry(toRect({ 2880, 3840, 2055, 375 }));
    Label1[0]->setGeometry(toRect({ 240, 3600, 2055, 375 }));
    Label1[1]->setGeometry(toRect({ 2880, 3600, 2055, 375 }));
    Label1[2]->setGeometry(toRect({ 2280, 3960, 615, 255 }));
    Command1[0]->setGeometry(toRect({ 6120, 240, 1695, 375 }));
    Command1[1]->setGeometry(toRect({ 6120, 720, 1695, 375 }));
    Text1[2]->setGeometry(toRect({ 240, 3120, 2055, 375 }));
    // The free space under the buttons.
    m_leftoversNotice->setGeometry(toRect({ 6120, 1200, 1695, 2100 }));
    m_putLeftoversRight->setGeometry(toRect({ 6120, 3360, 1695, 375 }));
}

void Form1::stepAside(int steps)
{
    // About a title bar's height, and back to the start after eight.
    const int step = fontMetrics().height() * 2;
    move(pos() + QPoint(step, step) * (steps % 8));
}

void Form1::openStartFolder()
{
    // The working folder, or home, or the root when neither can be opened.
    m_startFolders = { QDir::currentPath(), QDir::homePath(), u"/"_s };
    Dir1->open(m_startFolders.first());
}

void Form1::openFolder(const QString &folder)
{
    Dir1->open(folder);
}

void Form1::openGivenPath(const QByteArray &path)
{
    m_lookUp.run<FolderArgument>([path] { return folderArgument(path); },
                                 [this, path](FolderArgument argument) {
                                     if (argument.error != 0) {
                                         tellGivenPathNotOpened(path, argument.error,
                                                                argument.nearest);
                                         return;
                                     }
                                     m_givenPath = path;
                                     m_givenFolder = QDir::cleanPath(argument.folder);
                                     openGivenFolder(argument.folder);
                                 });
}

void Form1::openGivenFolder(const QString &folder)
{
    if (!m_userChoseFolder)
        Dir1->open(folder);
}

// Started from a file manager or a menu, nobody reads the standard error:
// the window says it, and opens what it can instead.
void Form1::tellGivenPathNotOpened(const QByteArray &path, int error, const QString &nearest)
{
    Q_EMIT givenPathNotOpened(path, error);
    QString text = path.isEmpty() ? u"空のパスが渡されたため、フォルダを開けません"_s
                                  : u"「%1」を開けません"_s.arg(displayName(path));
    if (error != 0 && !path.isEmpty())
        text += u"（%1）"_s.arg(errorText(error));
    text += u"。"_s;
    if (!nearest.isEmpty() && !m_userChoseFolder) {
        text += u"\n代わりに、その上にある「%1」を開きます。"_s.arg(
                displayName(pathBytes(nearest)));
        Dir1->open(nearest);
    }
    auto *box = new QMessageBox(QMessageBox::Warning, u"フォルダを開けません"_s, text,
                                QMessageBox::Ok, this);
    box->setObjectName(u"givenPathNotOpened"_s);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->button(QMessageBox::Ok)->setText(u"OK"_s);
    box->open();
}

void Form1::openFailed(const QString &folder)
{
    // A volume that cannot be opened leaves Dir1 where it was; the selector
    // goes back to the volume Dir1 shows.
    Drive1->showVolumeOf(Dir1->path());
    if (!m_startFolders.isEmpty() && m_startFolders.first() == folder)
        m_startFolders.removeFirst();
    // A folder given at the start that cannot be opened leaves the window
    // on its start folder.
    if (Dir1->path().isEmpty() && !m_startFolders.isEmpty())
        Dir1->open(m_startFolders.first());
    Q_EMIT folderNotOpened(folder);
    // Told once: the user may try the folder again later.
    if (!m_givenFolder.isEmpty() && folder == m_givenFolder) {
        m_givenFolder.clear();
        tellGivenPathNotOpened(m_givenPath, 0, {});
    }
}

void Form1::Drive1_Change()
{
    m_userChoseFolder = true;
    Dir1->open(Drive1->drive());
}

void Form1::Dir1_Change()
{
    m_startFolders.clear();
    if (Dir1->path() == m_givenFolder)
        m_givenFolder.clear();
    showOpenFolder();
}

void Form1::showOpenFolder()
{
    const QString folder = Dir1->path();
    // No folder open (the open one went away): nothing is listed, so the
    // buttons have nothing to act on. Opening a folder puts right what a
    // batch cut short left there.
    Drive1->showVolumeOf(folder);
    m_listing->setPath(folder);
    m_history->readFolder(Dir1->folderPath());
    describeButtons();
}

// The buttons say what they act on: the open folder and the files listed,
// which a click that only highlights another folder does not change.
void Form1::describeButtons()
{
    const QStringList actions = { u"リネーム"_s, u"コピー"_s };
    const QStringList tips = { u"名前の「変更前」を「変更後」に置き換えます (F5 でプレビュー)"_s,
                               u"置き換えた名前で同じフォルダにコピーします (F5 でプレビュー)"_s };
    const QString folder = Dir1->path();
    const QString folderName
            = folder == u"/"_s ? folder : displayName(pathBytes(QFileInfo(folder).fileName()));
    const qsizetype listed = m_listing->model()->rowCount();
    for (int i = 0; i < 2; ++i) {
        QString what;
        if (folder.isEmpty())
            what = u"開いているフォルダがありません"_s;
        else if (listed == 0 && m_listing->isReading())
            what = u"%1 のファイルを読み込み中です"_s.arg(folderName);
        else
            what = u"%1 の %2 個のファイルを%3"_s.arg(folderName).arg(listed).arg(actions[i]);
        Command1[i]->setAccessibleDescription(what);
        Command1[i]->setToolTip(what + u'\n' + tips[i]);
    }
}

void Form1::showLeftovers(const LeftoversReport &report)
{
    QStringList told;
    QStringList names;
    if (!report.awaitingWord.isEmpty()) {
        told.append(u"別のパソコンで中断された処理の残したファイルが %1 個あります。"
                    u"その処理が終わっていれば「片付ける」で元に戻します。"_s.arg(
                            report.awaitingWord.size()));
        for (const QByteArray &name : report.awaitingWord)
            names.append(displayName(name));
    }
    if (!report.underTwoNames.isEmpty()) {
        told.append(u"中断された一括処理のため、%1 "
                    u"個のファイルが元の名前と新しい名前の両方で残っています。"
                    u"同じファイルか確かめてから、要らない方を消してください。"_s.arg(
                            report.underTwoNames.size()));
        for (const auto &[from, to] : report.underTwoNames)
            names.append(displayName(from) + u" / "_s + displayName(to));
    }
    m_leftoversNotice->setText(told.join(u"\n"_s));
    m_leftoversNotice->setToolTip(names.join(u'\n'));
    m_leftoversNotice->setAccessibleDescription(names.join(u'\n'));
    m_leftoversNotice->setVisible(!told.isEmpty());
    m_putLeftoversRight->setToolTip(
            u"名前の途中のファイルは元の名前に戻し、書きかけのコピーはゴミ箱に移します:\n"_s
            + names.join(u'\n'));
    m_putLeftoversRight->setVisible(!report.awaitingWord.isEmpty());
}

void Form1::Text1_Change(int Index)
{
    // The file list is filtered by the pattern only; the preview follows
    // every box (a new pattern reaches it through the list).
    if (Index != PatternText) {
        updatePreview();
        return;
    }
    markPattern(m_listing->setPattern(Text1[PatternText]->text()));
}

void Form1::showPreview()
{
    if (!m_preview) {
        m_preview = new PreviewWindow(m_operations, this);
        // Beside the main window, not over it, narrowed to what the screen
        // leaves there.
        const QPoint place = frameGeometry().topRight() + QPoint(16, 0);
        if (const QScreen *shown = screen()) {
            const int room = shown->availableGeometry().right() - place.x();
            if (room >= 400 && room < m_preview->width())
                m_preview->resize(room, m_preview->height());
        }
        m_preview->move(place);
    }
    m_preview->show();
    m_preview->raise();
    m_preview->activateWindow();
    updatePreview();
}

void Form1::showHistory()
{
    if (!m_historyWindow) {
        m_historyWindow = new HistoryWindow(m_operations, this);
        m_historyWindow->move(frameGeometry().bottomLeft() + QPoint(0, 16));
    }
    m_historyWindow->show();
    m_historyWindow->raise();
    m_historyWindow->activateWindow();
}

void Form1::updatePreview()
{
    if (!m_preview || !m_preview->isVisible())
        return;
    // Made once per listing: a keystroke in the boxes reuses them.
    if (!m_listedNames) {
        m_listedNames.emplace();
        m_listedNames->reserve(m_listing->count());
        for (qsizetype i = 0; i < m_listing->count(); ++i)
            m_listedNames->append(m_listing->fileName(i));
    }
    BatchRequest request;
    request.folder = Dir1->path();
    request.names = *m_listedNames;
    request.searchText = Text1[0]->text();
    request.replacementText = Text1[1]->text();
    m_preview->follow(std::move(request), m_listing->table().get());
}

// A pattern that cannot be used lists nothing, and its box says why.
void Form1::markPattern(bool usable)
{
    QLineEdit *box = Text1[PatternText];
    QString why = u"ワイルドカード (* ?)、複数は ; で区切る"_s;
    QPalette palette;
    if (!usable) {
        why = u"このパターンは使えません: ファイル名に「/」は含まれないため、合うファイルはありません"_s;
        // Tinted from the theme's own colours, so that dark themes stay legible.
        const QColor base = this->palette().color(QPalette::Base);
        const QColor warning(Qt::red);
        palette.setColor(QPalette::Base,
                         QColor::fromRgbF((base.redF() * 3 + warning.redF()) / 4,
                                          (base.greenF() * 3 + warning.greenF()) / 4,
                                          (base.blueF() * 3 + warning.blueF()) / 4));
    }
    box->setPalette(palette);
    box->setToolTip(why);
    box->setAccessibleDescription(usable ? QString() : why);
}

void Form1::Command1_Click(int Index)
{
    // A double click starts one batch, not two: its second click finds the
    // first one's batch running or just over.
    // Nor while a folder is being opened: the list still shows the one
    // before it.
    if (m_batch || Dir1->isOpening())
        return;
    const int doubleClickMs = QGuiApplication::styleHints()->mouseDoubleClickInterval();
    if (Index == m_batchButton && !m_sinceBatchStart.hasExpired(doubleClickMs))
        return;
    startBatch(Index);
}

void Form1::startBatch(int Index)
{
    std::optional<BatchRequest> request = batchRequestFrom(Index, *m_listing, *Dir1, *this);
    if (!request)
        return;
    m_sinceBatchStart.start();
    m_batchButton = Index;
    startWindowBatch(std::move(*request), HistoryRecorder::forBatch());
    m_batch->offerUndo(m_history->undo());
}

void Form1::undoOrRedo(bool undo)
{
    if (m_batch || Dir1->isOpening())
        return;
    std::optional<BatchHistory::Action> action
            = m_history->action(undo ? HistoryActions::Way::Undo : HistoryActions::Way::Redo);
    if (action)
        startWindowBatch(std::move(action->request), std::move(action->record));
}

void Form1::startWindowBatch(BatchRequest request, std::shared_ptr<BatchRecord> record)
{
    m_history->setUsable(false);
    m_batch = std::make_unique<WindowBatch>(std::move(request), m_operations, std::move(record),
                                            m_listing, Dir1, this);
    connect(m_batch.get(), &WindowBatch::finished, this, &Form1::finishBatch);
    m_batch->start();
}

void Form1::finishBatch()
{
    // Deleted once its finished() signal, which runs this, is over.
    const bool closing = m_batch->closing();
    m_batch.release()->deleteLater();
    m_history->setUsable(true);
    m_history->readFolder(Dir1->folderPath());
    if (m_historyWindow && m_historyWindow->isVisible())
        m_historyWindow->reload();
    Q_EMIT batchFinished();
    if (closing)
        close();
}

// Another window of the program may have made or taken back a batch in the
// open folder meanwhile: what undo and redo offer is read again whenever
// the window is brought back.
void Form1::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && !m_batch
        && !Dir1->isOpening())
        m_history->readFolder(Dir1->folderPath());
}

void Form1::closeEvent(QCloseEvent *event)
{
    // Closing during a batch stops it after the file in hand; the window
    // closes once it has stopped, or without it after a few seconds.
    if (m_batch) {
        event->ignore();
        m_batch->stopForClose();
        return;
    }
    QWidget::closeEvent(event);
}

QString Form1::text(Box box) const
{
    return Text1[box]->text();
}
