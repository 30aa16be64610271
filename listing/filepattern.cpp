/*
 * Filters file names by a semicolon-separated list of wildcards. parse() turns each part into an
 * anchored, case-insensitive regular expression, and matches() accepts a name that fits at least
 * one. An empty list of expressions means that every name passes.
 */
#include "filepattern.h"

using namespace Qt::StringLiterals;

namespace {

// "*" and "?" are the only wildcards; every other character, brackets and
// backslashes too, stands for itself, so a name can be typed as it is.
QString expressionFor(QStringView wildcards)
{
    QString expression;
    qsizetype literalStart = 0;
    // Adds the text since the last wildcard in escaped form: a?.jpg becomes a, then a dot for the
    // wildcard, then \.jpg.
    const auto takeLiteral = [&](qsizetype end) {
        if (end > literalStart)
            expression += QRegularExpression::escape(
                    wildcards.sliced(literalStart, end - literalStart));
    };
    for (qsizetype i = 0; i < wildcards.size(); ++i) {
        const QChar c = wildcards[i];
        if (c != u'*' && c != u'?')
            continue;
        takeLiteral(i);
        expression += c == u'*' ? u".*"_s : u"."_s; // one character, not one UTF-16 unit
        literalStart = i + 1;
    }
    takeLiteral(wildcards.size());
    return QRegularExpression::anchoredPattern(expression);
}

} // namespace

std::optional<FilePattern> FilePattern::parse(const QString &text)
{
    // Neither character can occur in a Linux file name, so such a text is refused as a whole.
    if (text.contains(u'/') || text.contains(QChar(0)))
        return std::nullopt;

    FilePattern pattern;
    bool everything = false;
    for (QStringView part : QStringView(text).split(u';', Qt::SkipEmptyParts)) {
        part = part.trimmed();
        if (part.isEmpty())
            continue;
        // "*.*" also lets names without a dot through, which its literal expression would not.
        if (part == u"*.*" || part == u"*") {
            everything = true;
            continue;
        }
        // File names may contain newlines, which a dot would not match without
        // DotMatchesEverythingOption.
        QRegularExpression expression(expressionFor(part),
                                      QRegularExpression::CaseInsensitiveOption
                                              | QRegularExpression::DotMatchesEverythingOption);
        expression.optimize();
        pattern.m_expressions.append(expression);
    }
    // One catch-all part outweighs the rest: "*.jpg;*" ends up with no expressions and so matches
    // everything, as does a text with no parts at all.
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
