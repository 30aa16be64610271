/*
 * Turns the outcome of a batch into a dialog that says how many files were done and why the others
 * were left, or into nothing when there is nothing to tell. forBatch walks the listed names with
 * the plan and the results at the same position, sorts each file into done, not reached or left,
 * and has reason word the last kind. The constructor only lays out the finished texts. offerUndo
 * may add a button afterwards. A dialog deletes itself when closed, so nobody may use the pointer
 * beyond that.
 */
#include "batchaccountdialog.h"

#include "displayname.h"
#include "errortext.h"
#include "fileoperations.h"
#include "japanesefont.h"
#include "refusaltext.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// Whether the batch was meant to change the file: its name holds the
// search text.
bool isMeantFor(const QByteArray &name, const FileResult &planned, const BatchRequest &request)
{
    // Asks the plan and not the result: a file planned as Unchanged was never the batch's
    // business, however the batch ended.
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

QString actionText(BatchAction action)
{
    switch (action) {
    case BatchAction::Rename:
        return u"リネーム"_s;
    case BatchAction::Copy:
        return u"コピー"_s;
    // Goes on to the return after the switch, which also gives a value outside the enumeration a
    // text.
    case BatchAction::Trash:
        break;
    }
    return u"ゴミ箱に移動"_s;
}

QString failure(int error, BatchAction action)
{
    // noJournal has a sentence of its own and so never reaches errorText.
    if (error == noJournal)
        return u"途中で止まったときに元に戻すための記録 (~/.local/state/velnix) を書けないため、処理していません"_s;
    return u"%1できませんでした（%2）"_s.arg(actionText(action), errorText(error));
}

QString takenText(const FileResult &file)
{
    const QString wanted = displayName(file.newName);
    // The name in the way is told only when it is spelt differently: newName Note.txt against
    // takenBy note.txt shows both, while an empty or equal takenBy leaves the shorter message.
    // Both names go into one arg call, so a %2 inside a file name is not taken for a marker.
    if (!file.takenBy.isEmpty() && file.takenBy != file.newName)
        return u"新しい名前「%1」は「%2」と同じ名前になるため、そのままにしました"_s.arg(
                wanted, displayName(file.takenBy));
    return u"新しい名前「%1」のファイルがすでにあるため、そのままにしました"_s.arg(wanted);
}

QString reason(const FileResult &file, const BatchRequest &request, const BatchResult &result)
{
    // Comes before the fate, because with the folder unopened the cause is the same for each file
    // and a single fate would mislead.
    if (result.folderError != 0)
        return u"フォルダを開けなかったため処理していません"_s;
    switch (file.fate) {
    case FileFate::NameTaken:
        return takenText(file);
    case FileFate::NameRefused:
        // refusalReason has to return a clause that reads on into the words added here, not a full
        // sentence.
        return refusalReason(file, result.limits) + u"ため、そのままにしました"_s;
    case FileFate::NotText:
        return u"ファイル名が UTF-8 ではありません"_s;
    case FileFate::Failed:
        // Hidden where the medium refused every move out of the temporary
        // name: the next opening of the folder moves it back.
        if (file.newName.startsWith('.'))
            return u"メディアのエラー（%2）のため隠しファイル「%1」として残っています。"
                   u"フォルダを開き直すと元の名前に戻します"_s.arg(displayName(file.newName),
                                                                   errorText(file.error));
        // For a failed file newName is the name it was left under, not the one wished for. The dot
        // is tested first, as a hidden name is also not empty; with no name at all the plain
        // failure text follows.
        if (!file.newName.isEmpty())
            return u"元の名前にも新しい名前にも戻せなかったため「%1」として残しました"_s.arg(
                    displayName(file.newName));
        return failure(file.error, request.action);
    case FileFate::NotAFile:
        return u"ファイルではない（フォルダやリンクなど）ため処理していません"_s;
    case FileFate::Changed:
        return u"一括処理のあとで変更されたか置き換えられたため、そのままにしました"_s;
    case FileFate::Missing:
        return u"この名前のファイルがもうありません"_s;
    // forBatch has already taken out the done, the unchanged and, while the folder opened, the
    // unreached files, so only a fate without wording of its own ends here.
    default:
        return u"処理できませんでした"_s;
    }
}

} // namespace

BatchAccountDialog *BatchAccountDialog::forBatch(const BatchRequest &request, const BatchPlan &plan,
                                                 const BatchResult &result, QWidget *parent)
{
    // meant is the sum of done, notReached and the lines in left, as each counted file goes to
    // exactly one of them. With 3 done, 1 not reached and 1 taken the summary says 3 of 5.
    qsizetype meant = 0;
    qsizetype done = 0;
    qsizetype notReached = 0;
    QStringList left;
    for (qsizetype i = 0; i < request.names.size(); ++i) {
        const QByteArray &name = request.names[i];
        // The results may be fewer than the names, and a file without one gets a default
        // FileResult. The plan has no such fallback: it needs an entry for each name.
        const FileResult file = i < result.files.size() ? result.files[i] : FileResult {};
        // Unchanged by the batch itself: an undo found a step never taken.
        if (file.fate == FileFate::Unchanged
            || (file.fate != FileFate::Done && !isMeantFor(name, plan[i], request)))
            continue;
        ++meant;
        if (file.fate == FileFate::Done)
            ++done;
        else if (file.fate == FileFate::NotReached && result.folderError == 0)
            ++notReached; // told in one line: the list keeps the files left for a reason
        else
            left.append(displayName(name) + u'\t' + reason(file, request, result));
    }
    // Callers must expect null. A stopped batch still gets a dialog when no file was left for a
    // reason of its own.
    if (left.isEmpty() && notReached == 0)
        return nullptr;

    QString summary = u"%1 個のファイルのうち %2 個を%3しました。"_s.arg(meant).arg(done).arg(
            actionText(request.action));
    if (notReached > 0)
        summary += u"\n中止したため、%1 個のファイルは処理していません。"_s.arg(notReached);
    if (result.folderError != 0)
        summary += u"\nフォルダを開けませんでした（%1）"_s.arg(errorText(result.folderError));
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
    m_summary->setFont(japaneseTextFont(m_summary->font()));
    m_summary->setWordWrap(true);
    m_summary->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto *heading = new QLabel(action == BatchAction::Copy ? u"コピーされなかったファイルと理由:"_s
                                                           : u"変更されなかったファイルと理由:"_s,
                               this);
    heading->setBuddy(m_leftFiles);
    heading->stackUnder(m_leftFiles); // read before the list, not after the buttons
    // Read-only, but it can be selected and copied, with the keyboard too.
    m_leftFiles->setReadOnly(true);
    m_leftFiles->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_leftFiles->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Lines up the reasons in a column, twelve wide characters from the left; a longer name pushes
    // its reason to the next stop.
    m_leftFiles->setTabStopDistance(m_leftFiles->fontMetrics().horizontalAdvance(u'あ') * 12);
    m_leftFiles->setPlainText(leftFiles.join(u'\n'));
    m_leftFiles->setAccessibleName(heading->text());

    // Only files not reached: the summary says how many.
    heading->setVisible(!leftFiles.isEmpty());
    m_leftFiles->setVisible(!leftFiles.isEmpty());

    QPushButton *close = m_buttons->button(QDialogButtonBox::Close);
    close->setText(u"閉じる"_s);
    close->setDefault(true);
    m_buttons->setAccessibleName(u"操作"_s);
    // Where a screen reader starts reading: the files left and why, else
    // the button that closes the account.
    if (leftFiles.isEmpty())
        close->setFocus();
    else
        m_leftFiles->setFocus();
    // The Close button has the reject role, so it raises rejected and never accepted.
    connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_summary);
    layout->addWidget(heading);
    layout->addWidget(m_leftFiles, 1);
    layout->addWidget(m_buttons);
    // Only a summary: no room kept for a list.
    resize(720, leftFiles.isEmpty() ? sizeHint().height() : 320);
}

void BatchAccountDialog::offerUndo(QAction *undo)
{
    QPushButton *button = m_buttons->addButton(u"元に戻す"_s, QDialogButtonBox::ActionRole);
    button->setObjectName(u"undoButton"_s);
    button->setToolTip(u"この一括処理で変更したファイルを元に戻します (Ctrl+Z)"_s);
    // enabledChanged tells only of later changes, so the present state is copied first.
    button->setEnabled(undo->isEnabled());
    connect(undo, &QAction::enabledChanged, button, &QPushButton::setEnabled);
    connect(button, &QPushButton::clicked, this, [this, undo] {
        // Closes the account before the undo starts. Deletion on close is deferred to the event
        // loop, so this handler can still finish.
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
    // One line for each file left, its name and reason parted by a tab; empty when files were only
    // not reached.
    return m_leftFiles->toPlainText();
}
