#include "filelistbox.h"

#include "filelistmodel.h"
#include "folderfiles.h"
#include "naturalsort.h"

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
    return m_model->names().size();
}

QByteArray FileListBox::fileName(qsizetype position) const
{
    return m_model->names().at(position);
}

void FileListBox::reread()
{
    QList<QByteArray> names;
    if (!m_path.isEmpty()) {
        // A folder that has gone or cannot be read lists nothing.
        names = readFolderFiles(QFile::encodeName(m_path)).value_or(QList<QByteArray>());
    }
    if (!m_pattern.matchesEverything())
        names.removeIf([this](const QByteArray &name) {
            return !m_pattern.matches(QString::fromUtf8(name));
        });
    sortNaturally(names);
    m_model->setNames(std::move(names));
}
