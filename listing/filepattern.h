#pragma once

#include <QList>
#include <QRegularExpression>
#include <QString>

#include <optional>

// The file list's wildcard filter: "*" and "?", several patterns separated
// by ";", letter case ignored; every other character stands for itself.
// "*.*" takes every name, with or without a dot, and so does an empty
// pattern.
class FilePattern
{
public:
    // Nothing for a pattern no file name can match: one holding "/" or NUL.
    static std::optional<FilePattern> parse(const QString &text);

    bool matches(QStringView name) const;

private:
    QList<QRegularExpression> m_expressions; // empty: every name
};
