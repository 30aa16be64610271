/*
 * Shows the plan of a batch as a table: each file's present name, its new name and what will
 * become of it. setPlan() takes over names, plan, limits and texts within one model reset, and the
 * other methods read them by row, so names and plan have to match in order and length. The fate
 * texts and the places of replaced parts are worked out only when a view asks for them.
 */
#include "previewmodel.h"

#include "displayname.h"
#include "newname.h"
#include "refusaltext.h"
#include "replacestring.h"

#include <QPoint>

#include <system_error>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

// A plan of many files takes a while to free, name by name: a thread of its
// own does it, out of the window's way.
void disposeOf(BatchPlan plan)
{
    // The plan was taken by value, so a small one is simply freed on return.
    if (plan.size() < 4096)
        return;
    try {
        // The thread owns the plan through the move and shares nothing with the model, so it can
        // be detached and nobody has to wait for it.
        std::thread([plan = std::move(plan)]() mutable { plan = {}; }).detach();
    } catch (const std::system_error &) {
        // No thread to be had: freed here.
    }
}

} // namespace

void PreviewModel::setPlan(const BatchRequest &request, BatchPlan plan, const NameLimits &limits)
{
    beginResetModel();
    m_names = request.names;
    // The new plan is in place before the old one is given away.
    disposeOf(std::exchange(m_plan, std::move(plan)));
    m_limits = limits;
    m_action = request.action;
    m_searchText = request.searchText;
    m_replacementText = request.replacementText;
    m_changing = 0;
    m_left = 0;
    for (const FileResult &file : std::as_const(m_plan)) {
        // In a plan not yet carried out, NotReached stands for a file that the batch will change.
        // Unchanged files count in neither number, so the two need not add up to the number of
        // rows.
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
    if (!index.isValid())
        return {};
    const qsizetype row = index.row();
    if (role == ReplacedPartsRole)
        return index.column() == NewNameColumn ? replacedParts(row) : QVariant();
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole)
        return {};
    switch (index.column()) {
    case NameColumn:
        return displayName(m_names[row]);
    case NewNameColumn:
        return displayName(m_plan[row].newName);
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
        return refusalReason(file, m_limits) + u"ため、そのまま"_s;
    case FileFate::NameTaken:
        // The other file is named only when its name is written differently from the wanted one;
        // otherwise the message would just repeat the new name of the row.
        if (!file.takenBy.isEmpty() && file.takenBy != file.newName)
            return u"「%1」があるため、そのまま"_s.arg(displayName(file.takenBy));
        return u"同じ名前のファイルがあるため、そのまま"_s;
    case FileFate::NotAFile:
        return u"ファイルではないため、そのまま"_s;
    default:
        return {};
    }
}

// Made again for the rows shown only: the replacement text is put in
// between two marks that no name holds, which then tell where it went.
QVariant PreviewModel::replacedParts(qsizetype row) const
{
    const FileResult &file = m_plan[row];
    if (file.newName.isEmpty() || m_searchText.isEmpty())
        return {};
    const std::optional<QString> name = decodeNameExactly(m_names[row]);
    constexpr QChar open(0xe000), close(0xe001);
    // A mark already in the name or in the replacement text could not be told from those put in
    // here, so such a row gives no parts.
    if (!name || name->contains(open) || name->contains(close) || m_replacementText.contains(open)
        || m_replacementText.contains(close))
        return {};
    const QString marked = ReplaceString(*name, m_searchText, open + m_replacementText + close);
    QVariantList parts;
    qsizetype at = 0;
    qsizetype start = -1;
    QString plain;
    // Splits the marked text into the plain name and the places of the marks. With "1" replaced by
    // "xy" in "a1b", plain becomes "axyb" and the part is (1, 2): start and length in UTF-16
    // units. The marks do not advance at, so the places fit the text without them. An empty
    // replacement gives a part of length 0.
    for (const QChar c : marked) {
        if (c == open) {
            start = at;
        } else if (c == close) {
            parts.append(QPoint(int(start), int(at - start)));
        } else {
            plain.append(c);
            ++at;
        }
    }
    // Only where the marks did not change how the text came out.
    if (plain != displayName(file.newName))
        return {};
    return parts;
}

QVariant PreviewModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // The base class numbers the rows from 1 in the vertical header.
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
