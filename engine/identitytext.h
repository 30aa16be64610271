#pragma once

#include "fileoperations.h"

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

// A file's identity as the journal and the history write it: six numbers
// separated by spaces.
QByteArray identityText(const FileIdentity &identity);
void appendIdentityText(QByteArray &text, const FileIdentity &identity);
// Nullopt where the text is not six such numbers.
std::optional<FileIdentity> identityFromText(QByteArrayView text);
