#pragma once

#include "batchhistory.h"
#include "detachedwork.h"

#include <QObject>

class QAction;
class QWidget;

// 元に戻す (Ctrl+Z) and やり直し (Ctrl+Shift+Z, Ctrl+Y) for the open folder,
// with what each will do in their texts. The folder's history is read on a
// thread whenever the folder is opened or a batch ends; until it is read,
// neither can be used.
class HistoryActions : public QObject
{
    Q_OBJECT

public:
    HistoryActions(std::shared_ptr<FileOperations> operations, QWidget *window);

    QAction *undo() const { return m_undo; }
    QAction *redo() const { return m_redo; }

    // Reads the folder's history anew (an empty folder: none).
    void readFolder(const QString &folder);
    // Off while a batch runs or a folder opens.
    void setUsable(bool usable);

    enum class Way { Undo, Redo };
    // The batch that undoes or redoes, as the history read last tells it.
    std::optional<BatchHistory::Action> action(Way way) const;

Q_SIGNALS:
    // The history of the open folder was read, and the actions tell it.
    void read();

private:
    void show(const QString &folder, QList<HistoryEntry> entries);
    void updateActions();

    const std::shared_ptr<FileOperations> m_operations;
    QAction *m_undo;
    QAction *m_redo;
    QString m_folder; // the open folder, which the entries are of
    QList<HistoryEntry> m_entries;
    QString m_reading; // the folder whose history a thread reads now
    bool m_readAgain = false;
    bool m_usable = true;
    DetachedWork m_reads { this };
};
