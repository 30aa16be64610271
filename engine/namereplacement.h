#pragma once

#include <QByteArray>
#include <QString>

// ReplaceString with one search text and one replacement text, applied to
// names as they travel, in bytes. A name of plain ASCII, searched for a text
// that ReplaceString compares unit by unit, has its bytes replaced where
// they stand: that gives exactly the bytes of what ReplaceString gives on
// its text, without making the text. Any other name goes through its text.
class NameReplacement
{
public:
    enum class Outcome {
        Replaced, // name holds the new name
        Unchanged, // the name holds no occurrence, or comes out the same
        NotText, // the name is not valid UTF-8
        NotWritable, // the new name has no UTF-8 form
    };
    struct Result
    {
        Outcome outcome;
        QByteArray name;
    };

    NameReplacement(const QString &searchText, const QString &replacementText);

    Result of(const QByteArray &name) const;

private:
    Result throughText(const QByteArray &name) const;

    QString m_searchText;
    QString m_replacementText;
    // Set where ASCII names may be replaced as bytes.
    bool m_bytewise = false;
    QByteArray m_searchBytes;
    QByteArray m_replacementBytes;
};
