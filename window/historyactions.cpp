#include "historyactions.h"

#include <QAction>
#include <QDateTime>
#include <QWidget>

using namespace Qt::StringLiterals;

namespace {

// When a batch was made, as briefly as tells it: the time today, the date
// before.
QString whenMade(qint64 madeAt)
{
    const QDateTime made = QDateTime::fromMSecsSinceEpoch(madeAt);
    if (made.date() == QDate::currentDate())
        return made.toString(u"HH:mm"_s);
    return made.toString(u"M/d HH:mm"_s);
}

// 「IMG_」→「京都_」 120 個 (12:34): what the batch changed, how many of its
// files the action takes, and when it was made.
QString whatItDoes(const HistoryEntry &entry, qsizetype files)
{
    return u"「%1」→「%2」%3 %4 個 (%5)"_s.arg(entry.searchText, entry.replacementText,
                                               entry.action == BatchAction::Copy ? u" のコピー"_s
                                                                                 : QString(),
                                               QString::number(files), whenMade(entry.madeAt));
}

} // namespace

HistoryActions::HistoryActions(std::shared_ptr<FileOperations> operations, QWidget *window)
    : QObject(window), m_operations(std::move(operations)), m_undo(new QAction(window)),
      m_redo(new QAction(window))
{
    m_undo->setObjectName(u"undoAction"_s);
    m_undo->setShortcut(QKeySequence::Undo);
    m_redo->setObjectName(u"redoAction"_s);
    m_redo->setShortcuts(
            { QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), QKeySequence(Qt::CTRL | Qt::Key_Y) });
    for (QAction *action : { m_undo, m_redo })
        action->setShortcutContext(Qt::WindowShortcut);
    updateActions();
}

void HistoryActions::readFolder(const QString &folder)
{
    m_folder = folder;
    m_entries.clear();
    updateActions();
    if (folder.isEmpty())
        return;
    // One read at a time per folder: on a share that does not answer, each
    // would wait for ever on a thread of its own.
    if (folder == m_reading) {
        m_readAgain = true;
        return;
    }
    m_reading = folder;
    m_readAgain = false;
    // The folder is opened to be placed: on a share that does not answer,
    // the answer never comes and the actions stay off.
    m_reads.run<QList<HistoryEntry>>(
            [operations = m_operations, folder] {
                return BatchHistory::readFolder(*operations, folder,
                                                QDateTime::currentMSecsSinceEpoch());
            },
            [this, folder](QList<HistoryEntry> entries) { show(folder, std::move(entries)); });
}

void HistoryActions::show(const QString &folder, QList<HistoryEntry> entries)
{
    if (folder == m_reading)
        m_reading.clear();
    if (folder != m_folder)
        return; // another folder was opened meanwhile
    if (std::exchange(m_readAgain, false)) {
        readFolder(folder); // asked again while it was read
        return;
    }
    m_entries = std::move(entries);
    updateActions();
    Q_EMIT read();
}

void HistoryActions::setUsable(bool usable)
{
    m_usable = usable;
    updateActions();
}

std::optional<BatchHistory::Action> HistoryActions::action(Way way) const
{
    const std::optional<qsizetype> target = way == Way::Undo ? BatchHistory::undoTarget(m_entries)
                                                             : BatchHistory::redoTarget(m_entries);
    if (!target)
        return std::nullopt;
    const HistoryEntry &entry = m_entries[*target];
    return way == Way::Undo ? BatchHistory::undo(entry, m_folder)
                            : BatchHistory::redo(entry, m_folder);
}

void HistoryActions::updateActions()
{
    const std::optional<qsizetype> undo = BatchHistory::undoTarget(m_entries);
    const std::optional<qsizetype> redo = BatchHistory::redoTarget(m_entries);
    m_undo->setText(
            undo ? u"元に戻す: "_s + whatItDoes(m_entries[*undo], m_entries[*undo].knownDoneCount())
                 : u"元に戻す"_s);
    m_redo->setText(redo ? u"やり直し: "_s
                                    + whatItDoes(m_entries[*redo], m_entries[*redo].undoneCount())
                         : u"やり直し"_s);
    m_undo->setEnabled(m_usable && undo);
    m_redo->setEnabled(m_usable && redo);
}
