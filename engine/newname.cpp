#include "newname.h"

std::optional<QString> decodeNameExactly(const QByteArray &name)
{
    // Overlong forms, encoded surrogates and stray bytes are all invalid.
    if (!QByteArrayView(name).isValidUtf8())
        return std::nullopt;
    return QString::fromUtf8(name);
}

std::optional<QByteArray> encodeNameExactly(const QString &name)
{
    // A lone surrogate (half of a split pair) has no UTF-8 form.
    if (!name.isValidUtf16())
        return std::nullopt;
    return name.toUtf8();
}

NameProblem nameProblem(const QByteArray &name)
{
    if (name.isEmpty())
        return NameProblem::Empty;
    if (name == "." || name == "..")
        return NameProblem::Dots;
    if (name.contains('/') || name.contains('\0'))
        return NameProblem::Separator;
    return NameProblem::None;
}

bool wouldHide(const QByteArray &oldName, const QByteArray &newName)
{
    return newName.startsWith('.') && !oldName.startsWith('.');
}
