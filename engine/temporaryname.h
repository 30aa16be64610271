#pragma once

#include <QByteArray>

#include <optional>

// The hidden names under which a batch keeps a file for a moment. Each says
// whose it is (the boot and process of the batch) and, where the medium
// takes the length, the file's own name: what a batch of an earlier boot
// left can then be put right even where its journal was lost with the
// power.
struct TemporaryName
{
    enum Kind {
        Moving, // a file on its way to a new name
        Part, // a copy being written
        Probe, // an empty file that tells whether the medium ignores case
    };

    Kind kind = Moving;
    QByteArray original; // empty for probes and where too long to carry
    QByteArray boot; // empty where the batch knew no boot
    QByteArray process;
    int attempt = 0;

    QByteArray name() const;
    // Where the original name would make it too long for the medium.
    QByteArray shortName() const;
    // Nullopt for a name that no batch makes.
    static std::optional<TemporaryName> read(const QByteArray &name);
};
