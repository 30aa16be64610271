/*
 * Presents a list view to assistive tools as a list whose row interfaces are made on demand.
 * child() creates a row, registers it with Qt, which then owns it, and keeps its id in m_rows;
 * childAt() and focusChild() go through child(), so a row keeps one interface until the list
 * changes. Model signals and the destructor call forgetRows(), which deletes them all.
 */
#include "filelistboxaccessible.h"

#include "accessiblefactory.h"

#include <QAbstractItemView>
#include <QPointer>
#include <QWindow>

namespace {

QAccessibleInterface *fileListBoxInterface(const QString &className, QObject *object)
{
    if (className == QLatin1StringView("FileListBox") && object && object->isWidgetType())
        return new FileListBoxAccessible(static_cast<QWidget *>(object));
    return nullptr;
}

// One row of the list: its name, where it is drawn, whether it is current.
class FileRowAccessible : public QAccessibleInterface
{
public:
    FileRowAccessible(QAbstractItemView *view, int row) : m_view(view), m_row(row) { }

    // Qt may still hold a row after the view is destroyed, which empties m_view, or after the list
    // shrinks: row 5 is invalid once 5 rows remain.
    bool isValid() const override
    {
        return m_view && m_row < m_view->model()->rowCount(m_view->rootIndex());
    }
    // A row has no QObject of its own, so indexOfChild() has to compare interfaces instead.
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return m_view ? m_view->window()->windowHandle() : nullptr; }
    QAccessibleInterface *parent() const override
    {
        return QAccessible::queryAccessibleInterface(m_view);
    }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }

    QString text(QAccessible::Text t) const override
    {
        if (t != QAccessible::Name || !isValid())
            return {};
        return index().data(Qt::DisplayRole).toString();
    }
    void setText(QAccessible::Text, const QString &) override { }
    // visualRect() is relative to the viewport, while accessibility wants screen coordinates.
    QRect rect() const override
    {
        if (!isValid())
            return {};
        const QRect drawn = m_view->visualRect(index());
        return QRect(m_view->viewport()->mapToGlobal(drawn.topLeft()), drawn.size());
    }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override
    {
        QAccessible::State state;
        if (!isValid())
            return state;
        state.focusable = true;
        // The current row counts as focused only while the list itself has the keyboard focus.
        state.focused = m_view->hasFocus() && m_view->currentIndex() == index();
        state.active = state.focused;
        // A row scrolled partly out of view still counts as visible; only one wholly outside is
        // flagged.
        if (!m_view->viewport()->rect().intersects(m_view->visualRect(index()))) {
            state.invisible = true;
            state.offscreen = true;
        }
        return state;
    }

private:
    // Built afresh for each use, because a plain QModelIndex must not be kept across model
    // changes.
    QModelIndex index() const { return m_view->model()->index(m_row, 0, m_view->rootIndex()); }

    QPointer<QAbstractItemView> m_view;
    const int m_row;
};

} // namespace

// The connections go to the model the view has now, so the view needs its model before this
// interface is made. With the list as context object they end when the widget is destroyed.
FileListBoxAccessible::FileListBoxAccessible(QWidget *list)
    : QAccessibleWidget(list, QAccessible::List)
{
    const QAbstractItemModel *model = view()->model();
    QObject::connect(model, &QAbstractItemModel::modelReset, list, [this] { forgetRows(); });
    QObject::connect(model, &QAbstractItemModel::layoutChanged, list, [this] { forgetRows(); });
    QObject::connect(model, &QAbstractItemModel::rowsInserted, list, [this] { forgetRows(); });
    QObject::connect(model, &QAbstractItemModel::rowsRemoved, list, [this] { forgetRows(); });
}

// Qt's registry holds the rows separately, so they would outlive this interface if not deleted
// here.
FileListBoxAccessible::~FileListBoxAccessible()
{
    forgetRows();
}

void FileListBoxAccessible::install()
{
    installAccessibleFactory<fileListBoxInterface>();
}

QAbstractItemView *FileListBoxAccessible::view() const
{
    return static_cast<QAbstractItemView *>(widget());
}

int FileListBoxAccessible::childCount() const
{
    return view()->model()->rowCount(view()->rootIndex());
}

// Null for an index outside 0 to childCount() - 1. A row asked for before is looked up by its id,
// so repeated calls return the same interface.
QAccessibleInterface *FileListBoxAccessible::child(int index) const
{
    if (index < 0 || index >= childCount())
        return nullptr;
    if (const auto known = m_rows.constFind(index); known != m_rows.cend())
        return QAccessible::accessibleInterface(*known);
    auto *row = new FileRowAccessible(view(), index);
    m_rows.insert(index, QAccessible::registerAccessibleInterface(row));
    return row;
}

// Searches only the rows made so far; a null or foreign child gives -1.
int FileListBoxAccessible::indexOfChild(const QAccessibleInterface *child) const
{
    for (auto row = m_rows.cbegin(); row != m_rows.cend(); ++row)
        if (QAccessible::accessibleInterface(row.value()) == child)
            return row.key();
    return -1;
}

// Takes screen coordinates, which indexAt() needs turned into viewport ones. Empty space below the
// last row gives null.
QAccessibleInterface *FileListBoxAccessible::childAt(int x, int y) const
{
    const QPoint at = view()->viewport()->mapFromGlobal(QPoint(x, y));
    const QModelIndex index = view()->indexAt(at);
    return index.isValid() ? child(index.row()) : nullptr;
}

QAccessibleInterface *FileListBoxAccessible::focusChild() const
{
    const QModelIndex current = view()->currentIndex();
    return view()->hasFocus() && current.isValid() ? child(current.row()) : nullptr;
}

// Pointers handed out by child() are dead after this; the next request makes new rows.
void FileListBoxAccessible::forgetRows()
{
    for (const QAccessible::Id id : std::as_const(m_rows))
        QAccessible::deleteAccessibleInterface(id);
    m_rows.clear();
}
