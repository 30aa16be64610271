#include "filelistbox.h"

#include "filelistmodel.h"
#include "filenametable.h"

#include <QFile>

using namespace Qt::StringLiterals;

FileListBox::FileListBox(QWidget *parent)
    : QListView(parent), m_model(new FileListModel(this)), m_patternText(u"*.*"_s),
      m_pattern(*FilePattern::parse(m_patternText))
{
    setModel(m_model);
    setUniformItemSizes(true);
    setEditTriggers(NoEditTriggers);
    setSelectionMode(ExtendedSelection);
}

FileListBox::~FileListBox() = default;

void FileListBox::setPath(const QString &path)
{
    m_path = path;
    reread();
}

bool FileListBox::setPattern(const QString &text)
{
    std::optional<FilePattern> pattern = FilePattern::parse(text);
    if (!pattern)
        return false;
    m_patternText = text;
    m_pattern = std::move(*pattern);
    reread();
    return true;
}

qsizetype FileListBox::count() const
{
    return m_model->count();
}

QByteArray FileListBox::fileName(qsizetype position) const
{
    return m_model->bytesAt(position).toByteArray();
}

void FileListBox::reread()
{
    show(readSorted(m_path, m_table));
}

FileListBox::SortedNames FileListBox::readSorted(const QString &path, const SortedNames &previous)
{
    if (path.isEmpty())
        return nullptr; // no folder yet
    std::optional<FileNameTable> read = FileNameTable::read(QFile::encodeName(path));
    if (!read)
        return nullptr;
    if (previous && read->hasSameNames(*previous))
        return previous;
    read->sortNaturally();
    return std::make_shared<const FileNameTable>(std::move(*read));
}

void FileListBox::show(SortedNames table)
{
    m_table = std::move(table);
    if (!m_table) {
        // A folder that has gone or cannot be read lists nothing.
        m_model->setRows(nullptr, {});
        return;
    }
    std::vector<quint32> rows;
    rows.reserve(size_t(m_table->size()));
    for (quint32 position = 0; position < quint32(m_table->size()); ++position)
        if (m_pattern.matches(m_table->textAt(position)))
            rows.push_back(position);
    m_model->setRows(m_table, std::move(rows));
}
