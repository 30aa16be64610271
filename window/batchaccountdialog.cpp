#include "batchaccountdialog.h"

#include "displayname.h"
#include "fileoperations.h"
#include "refusaltext.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <cerrno>

using namespace Qt::StringLiterals;

namespace {

// Whether the batch was meant to change the file: its name holds the
// search text.
bool isMeantFor(const QByteArray &name, const FileResult &planned, const BatchRequest &request)
{
    switch (planned.fate) {
    case FileFate::Unchanged:
        return false;
    case FileFate::NotText:
        // Only its undamaged parts can be read as text.
        return !request.searchText.isEmpty() && name.contains(request.searchText.toUtf8());
    default:
        return true;
    }
}

QString failure(int error)
{
    switch (error) {
    case EINVAL: // what FAT, exFAT and NTFS answer for ":" and the like
    case EILSEQ:
    case ENAMETOOLONG:
        return u"この名前はこのメディアで使えません"_s;
    case noJournal:
        return u"途中で止まったときに元に戻すための記録 (~/.local/state/velnix) を書けないため、処理していません"_s;
    default:
        return u"失敗しました: %1"_s.arg(qt_error_string(error));
    }
}

QString reason(const FileResult &file, const BatchResult &result)
{
    if (result.folderError != 0)
        return u"フォルダを開けなかったため処理していません"_s;
    switch (file.fate) {
    case FileFate::NameTaken:
        return u"同じ名前のファイルがあります"_s;
    case FileFate::NameRefused:
        return refusalReason(file, result.limits) + u"ため、そのままにしました"_s;
    case FileFate::NotText:
        return u"ファイル名が UTF-8 ではありません"_s;
    case FileFate::Failed:
        // Hidden where the medium refused every move out of the temporary
        // name: the next opening of the folder moves it back.
        if (file.newName.startsWith('.'))
            return u"メディアのエラーのため隠しファイル「%1」として残っています。"
                   u"フォルダを開き直すと元の名前に戻します (%2)"_s.arg(
                           displayName(file.newName), qt_error_string(file.error));
        if (!file.newName.isEmpty())
            return u"元の名前にも新しい名前にも戻せなかったため「%1」として残しました"_s.arg(
                    displayName(file.newName));
        return failure(file.error);
    case FileFate::NotReached:
        return u"中止したため処理していません"_s;
    case FileFate::NotAFile:
        return u"ファイルではない（フォルダやリンクなど）ため処理していません"_s;
    case FileFate::Changed:
        return u"一括処理のあとで変更されたか置き換えられたため、そのままにしました"_s;
    case FileFate::Missing:
        return u"この名前のファイルがもうありません"_s;
    default:
        return u"処理できませんでした"_s;
    }
}

} // namespace

BatchAccountDialog *BatchAccountDialog::forBatch(const BatchRequest &request, const BatchPlan &plan,
                                                 const BatchResult &result, QWidget *parent)
{
    qsizetype meant = 0;
    qsizetype done = 0;
    QStringList left;
    for (qsizetype i = 0; i < request.names.size(); ++i) {
        const QByteArray &name = request.names[i];
        const FileResult file = i < result.files.size() ? result.files[i] : FileResult {};
        // Unchanged by the batch itself: an undo found a step never taken.
        if (file.fate == FileFate::Unchanged
            || (file.fate != FileFate::Done && !isMeantFor(name, plan[i], request)))
            continue;
        ++meant;
        if (file.fate == FileFate::Done)
            ++done;
        else
            left.append(displayName(name) + u'\t' + reason(file, result));
    }
    if (left.isEmpty())
        return nullptr;

    QString summary = u"%1 個のファイルのうち %2 個を%3しました。"_s.arg(meant).arg(done).arg(
            request.action == BatchAction::Rename         ? u"リネーム"_s
                    : request.action == BatchAction::Copy ? u"コピー"_s
                                                          : u"ゴミ箱に移動"_s);
    if (result.folderError != 0)
        summary += u"\nフォルダを開けませんでした: %1"_s.arg(qt_error_string(result.folderError));
    return new BatchAccountDialog(request.action, summary, left, parent);
}

BatchAccountDialog::BatchAccountDialog(BatchAction action, const QString &summary,
                                       const QStringList &leftFiles, QWidget *parent)
    : QDialog(parent), m_summary(new QLabel(summary, this)), m_leftFiles(new QPlainTextEdit(this)),
      m_buttons(new QDialogButtonBox(QDialogButtonBox::Close, this))
{
    setWindowTitle(action == BatchAction::Copy ? u"一部のファイルはコピーされませんでした"_s
                                               : u"一部のファイルは変更されませんでした"_s);
    setAttribute(Qt::WA_DeleteOnClose);
    m_summary->setWordWrap(true);
    m_summary->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto *heading = new QLabel(u"そのままのファイルと理由:"_s, this);
    heading->setBuddy(m_leftFiles);
    // Read-only, but it can be selected and copied, with the keyboard too.
    m_leftFiles->setReadOnly(true);
    m_leftFiles->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_leftFiles->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_leftFiles->setTabStopDistance(m_leftFiles->fontMetrics().horizontalAdvance(u'あ') * 16);
    m_leftFiles->setPlainText(leftFiles.join(u'\n'));
    m_leftFiles->setAccessibleName(heading->text());

    m_buttons->button(QDialogButtonBox::Close)->setText(u"閉じる"_s);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_summary);
    layout->addWidget(heading);
    layout->addWidget(m_leftFiles, 1);
    layout->addWidget(m_buttons);
    resize(560, 320);
}

void BatchAccountDialog::offerUndo(QAction *undo)
{
    QPushButton *button = m_buttons->addButton(u"元に戻す"_s, QDialogButtonBox::ActionRole);
    button->setObjectName(u"undoButton"_s);
    button->setToolTip(u"この一括処理で変更したファイルを元に戻します (Ctrl+Z)"_s);
    button->setEnabled(undo->isEnabled());
    connect(undo, &QAction::enabledChanged, button, &QPushButton::setEnabled);
    connect(button, &QPushButton::clicked, this, [this, undo] {
        accept();
        undo->trigger();
    });
}

QString BatchAccountDialog::summary() const
{
    return m_summary->text();
}

QString BatchAccountDialog::leftFiles() const
{
    return m_leftFiles->toPlainText();
}
