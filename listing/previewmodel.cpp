#include "previewmodel.h"

#include "displayname.h"

using namespace Qt::StringLiterals;

void PreviewModel::setPlan(const BatchRequest &request, BatchPlan plan)
{
    beginResetModel();
    m_names = request.names;
    m_plan = std::move(plan);
    m_action = request.action;
    m_changing = 0;
    m_left = 0;
    for (const FileResult &file : std::as_const(m_plan)) {
        if (file.fate == FileFate::NotReached)
            ++m_changing;
        else if (file.fate != FileFate::Unchanged)
            ++m_left;
    }
    endResetModel();
}

int PreviewModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_plan.size());
}

int PreviewModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant PreviewModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::ToolTipRole))
        return {};
    const qsizetype row = index.row();
    switch (index.column()) {
    case NameColumn:
        return displayName(m_names[row]);
    case NewNameColumn:
        return m_plan[row].fate == FileFate::NotReached || m_plan[row].fate == FileFate::NameTaken
                ? displayName(m_plan[row].newName)
                : QString();
    case FateColumn:
        return fateText(row);
    default:
        return {};
    }
}

QString PreviewModel::fateText(qsizetype row) const
{
    const FileResult &file = m_plan[row];
    switch (file.fate) {
    case FileFate::NotReached:
        return m_action == BatchAction::Rename ? u"リネームします"_s : u"コピーします"_s;
    case FileFate::Unchanged:
        return u"変更前の文字列がないため、そのまま"_s;
    case FileFate::NotText:
        return u"名前を文字として読めないため、そのまま"_s;
    case FileFate::NameRefused:
        return u"新しい名前が使えない名前のため、そのまま"_s;
    case FileFate::NameTaken:
        if (!file.takenBy.isEmpty() && file.takenBy != file.newName)
            return u"「%1」があるため、そのまま"_s.arg(displayName(file.takenBy));
        return u"同じ名前のファイルがあるため、そのまま"_s;
    case FileFate::NotAFile:
        return u"ファイルではないため、そのまま"_s;
    default:
        return {};
    }
}

QVariant PreviewModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case NameColumn:
        return u"今の名前"_s;
    case NewNameColumn:
        return u"新しい名前"_s;
    case FateColumn:
        return u"どうなるか"_s;
    default:
        return {};
    }
}
