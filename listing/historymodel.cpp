/*
 * Serves the past batches as a table of display texts. setEntries() replaces all entries at once
 * and turns their order round, so that row 0 is the newest and data() can use the row as the list
 * index.
 */
#include "historymodel.h"

#include "displayname.h"

#include <QDateTime>

#include <algorithm>

using namespace Qt::StringLiterals;

void HistoryModel::setEntries(QList<HistoryEntry> entries)
{
    beginResetModel();
    std::reverse(entries.begin(), entries.end());
    m_entries = std::move(entries);
    endResetModel();
}

int HistoryModel::rowCount(const QModelIndex &parent) const
{
    // The rows of a table have no children, so a valid parent has to give 0.
    return parent.isValid() ? 0 : int(m_entries.size());
}

int HistoryModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant HistoryModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || role != Qt::DisplayRole)
        return {};
    const HistoryEntry &entry = m_entries[index.row()];
    switch (index.column()) {
    case TimeColumn:
        return QDateTime::fromMSecsSinceEpoch(entry.madeAt).toString(u"yyyy/MM/dd HH:mm:ss"_s);
    case FolderColumn:
        return displayName(entry.folderPath);
    case ActionColumn:
        return entry.action == BatchAction::Copy ? u"コピー"_s : u"リネーム"_s;
    case SearchColumn:
        return entry.searchText;
    case ReplacementColumn:
        return entry.replacementText;
    case FilesColumn: {
        const QString files = u"%1 個"_s.arg(entry.stepCount);
        const qsizetype undone = entry.undoneStepCount;
        // Of 5 steps with 2 undone the cell reads "5 個 (2 個は元に戻しました)", with none undone just "5
        // 個".
        return undone == 0 ? files : files + u" (%1 個は元に戻しました)"_s.arg(undone);
    }
    default:
        return {};
    }
}

QVariant HistoryModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    // In the order of Column; value() gives an empty title for a section out of range.
    static const QStringList titles { u"日時"_s,   u"フォルダ"_s, u"処理"_s,
                                      u"変更前"_s, u"変更後"_s,   u"ファイル"_s };
    return titles.value(section);
}
