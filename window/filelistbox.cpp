#include "filelistbox.h"

#include "escapednamedelegate.h"
#include "filelistboxaccessible.h"
#include "filelistmodel.h"
#include "folderlisting.h"

#include <QPainter>

using namespace Qt::StringLiterals;

namespace {

const QString readingText = u"読み込み中…"_s;

} // namespace

FileListBox::FileListBox(FolderListing *listing, QWidget *parent)
    : QListView(parent), m_listing(listing)
{
    FileListBoxAccessible::install();
    setModel(listing->model());
    setItemDelegate(new EscapedNameDelegate(this));
    setUniformItemSizes(true);
    setEditTriggers(NoEditTriggers);
    // The buttons act on every listed file: rows cannot be chosen, which
    // would suggest otherwise. The keyboard still moves a current row.
    setSelectionMode(NoSelection);
    connect(listing, &FolderListing::folderChanged, this, &QAbstractItemView::scrollToTop);
    connect(listing, &FolderListing::readingChanged, this, &FileListBox::showReading);
}

// A folder being read for the first time lists nothing yet, and says so.
void FileListBox::paintEvent(QPaintEvent *event)
{
    QListView::paintEvent(event);
    if (!m_listing->isReading() || model()->rowCount() > 0)
        return;
    QPainter painter(viewport());
    painter.setPen(palette().color(QPalette::PlaceholderText));
    painter.drawText(viewport()->rect().adjusted(4, 4, -4, -4), Qt::AlignHCenter | Qt::AlignTop,
                     readingText);
}

void FileListBox::showReading(bool reading)
{
    setAccessibleDescription(reading ? readingText : QString());
    viewport()->update();
}
