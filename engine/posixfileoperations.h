#pragma once

#include "fileoperations.h"

// The real file system, through Linux's *at system calls.
class PosixFileOperations : public FileOperations
{
public:
    int openFolder(const QByteArray &path) override;
    void closeFolder(int folder) override;
    long nameMax(int folder) override;

    int renameNoReplace(int folder, const QByteArray &from, const QByteArray &to) override;
    int renameReplacing(int folder, const QByteArray &from, const QByteArray &to) override;
    int link(int folder, const QByteArray &from, const QByteArray &to) override;
    int unlink(int folder, const QByteArray &name) override;
    int identify(int folder, const QByteArray &name, FileIdentity &identity) override;

    int copyExclusive(int folder, const QByteArray &from, const QByteArray &to) override;
};
