#pragma once

#include "fileoperations.h"

// The real file system, through Linux's *at system calls.
class PosixFileOperations : public FileOperations
{
public:
    int openFolder(const QByteArray &path) override;
    void closeFolder(int folder) override;
    int tryLockFolder(int folder) override;

    int renameNoReplace(int folder, const QByteArray &from, const QByteArray &to) override;
    int renameReplacing(int folder, const QByteArray &from, const QByteArray &to) override;
    int link(int folder, const QByteArray &from, const QByteArray &to) override;
    int unlink(int folder, const QByteArray &name) override;
    int identify(int folder, const QByteArray &name, FileIdentity &identity) override;
    int claim(int folder, const QByteArray &name) override;

    int openSource(int folder, const QByteArray &name, struct stat &source) override;
    int createUnnamed(int folder) override;
    int createNamed(int folder, const QByteArray &name) override;
    int copyContent(int in, int out, const CopyProgress &progress) override;
    int copyAttributes(int out, const struct stat &source) override;
    int linkUnnamed(int file, int folder, const QByteArray &name) override;
    int closeFile(int file) override;
};
