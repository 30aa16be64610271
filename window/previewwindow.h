#pragma once

#include "batchplan.h"
#include "detachedwork.h"

#include <QWidget>

#include <memory>
#include <optional>

class FileOperations;
class PreviewModel;
class QLabel;
class QTableView;

// プレビュー: what a batch would do with each listed file, as the list and
// the texts now stand, in a window of its own beside the main window. It
// follows every keystroke and every new read of the folder. Plans are made
// on a thread, the newest winning; the folder itself is read for them once
// per read of the listing, never per keystroke, and nothing is written.
class PreviewWindow : public QWidget
{
    Q_OBJECT

public:
    explicit PreviewWindow(std::shared_ptr<FileOperations> operations, QWidget *parent = nullptr);

    // listingRead tells the listing's reads apart: the folder is read anew
    // for a plan only after a new one.
    void follow(BatchRequest request, const void *listingRead);
    // From follow() until its plan is shown.
    bool isPlanning() const { return m_planning; }
    const PreviewModel *model() const { return m_model; }

private:
    using Facts = std::shared_ptr<const std::optional<FolderFacts>>;
    struct Planned;
    void showPlan(Planned planned);
    void copyRows();

    const std::shared_ptr<FileOperations> m_operations;
    DetachedWork m_work;
    PreviewModel *m_model;
    QLabel *m_summary;
    QTableView *m_table;
    quint64 m_serial = 0;
    bool m_planning = false;
    // The facts of the folder as last read, and which read of the listing
    // they go with.
    Facts m_facts;
    QString m_factsFolder;
    const void *m_factsRead = nullptr;
};
