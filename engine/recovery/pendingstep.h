#pragma once

#include "fileoperations.h"

#include <QByteArray>

// What a batch cut short in the middle of a step may leave in its folder.
enum class LeftoverKind : char {
    Probe = 'p', // a hidden empty file that tells whether the medium ignores case
    Moving = 't', // a file on its way through a hidden temporary name
    Claim = 'c', // an empty file made to hold a new name until the file is renamed onto it
    Part = 'w', // a copy being written under a hidden name
    Link = 'l', // a file linked under its new name whose old name is not yet dropped
};

// A step as its batch notes it before taking it.
struct PendingStep
{
    LeftoverKind kind = LeftoverKind::Probe;
    QByteArray from;
    QByteArray to;
    QByteArray hidden; // the hidden name of a probe, temporary or copy
    // What the step made (a claim, a copy's hidden file) or moves (a linked
    // file), once known; inode 0 where not.
    FileIdentity made;

    bool operator==(const PendingStep &other) const
    {
        return kind == other.kind && from == other.from && to == other.to && hidden == other.hidden
                && made.isSameFile(other.made);
    }
};
