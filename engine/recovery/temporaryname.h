#pragma once

#include "pendingstep.h"

#include <QByteArray>

#include <optional>

// How many hidden names a batch tries before it gives a file up.
inline constexpr int temporaryAttempts = 100;

// The hidden names under which a batch keeps a file for a moment. Each says
// whose it is (the boot and process of the batch) and, where the medium
// takes the length, the file's own name: what a batch of an earlier boot
// left can then be put right even where its journal was lost with the
// power.
struct TemporaryName
{
    // Moving, Part or Probe: the kinds of step that hide a file.
    LeftoverKind kind = LeftoverKind::Moving;
    QByteArray original; // empty for probes and where too long to carry
    QByteArray boot; // empty where the batch knew no boot
    QByteArray process;
    int attempt = 0;

    QByteArray name() const;
    // Where the original name would make it too long for the medium.
    QByteArray shortName() const;
    // Nullopt for a name that no batch makes.
    static std::optional<TemporaryName> read(const QByteArray &name);
    // Whether a batch cut short may have left a name like this: cheap
    // enough to ask of every hidden name in a folder of 100,000.
    static bool mayBeLeftover(QByteArrayView name);
};
