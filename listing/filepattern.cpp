#include "filepattern.h"

using namespace Qt::StringLiterals;

std::optional<FilePattern> FilePattern::parse(const QString &text)
{
    if (text.contains(u'/') || text.contains(QChar(0)))
        return std::nullopt;

    FilePattern pattern;
    bool everything = false;
    for (QStringView part : QStringView(text).split(u';', Qt::SkipEmptyParts)) {
        part = part.trimmed();
        if (part.isEmpty())
            continue;
        if (part == u"*.*" || part == u"*") {
            everything = true;
            continue;
        }
        QRegularExpression expression(
                QRegularExpression::wildcardToRegularExpression(part.toString()),
                QRegularExpression::CaseInsensitiveOption);
        if (!expression.isValid())
            return std::nullopt;
        expression.optimize();
        pattern.m_expressions.append(expression);
    }
    if (everything)
        pattern.m_expressions.clear();
    return pattern;
}

bool FilePattern::matches(QStringView name) const
{
    if (m_expressions.isEmpty())
        return true;
    for (const QRegularExpression &expression : m_expressions)
        if (expression.match(name).hasMatch())
            return true;
    return false;
}
