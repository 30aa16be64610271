#pragma once

#include "benchsupport.h"

// Each returns its rows of the result table.
QList<Row> listingRows(const QByteArray &root, const QString &where);
QList<Row> renameRows(const QByteArray &root, const QString &where);
QList<Row> copyRows(const QByteArray &root, const QString &where);
// What keeping the history costs a batch, and what undoing it takes.
QList<Row> historyRows(const QByteArray &root, const QString &where);
// How soon the preview of a folder follows a keystroke, and how long the
// window's event loop waits meanwhile.
QList<Row> previewRows(const QByteArray &root, const QString &where);
QList<Row> memoryRows(const QByteArray &root, const QString &self);
QList<Row> growthRows(const QByteArray &root);
// What flushing each copy before it gets its name costs, on an ext4 image
// and on exFAT through FUSE, mounted as the media tests mount them.
QList<Row> flushRows();
// exFAT through FUSE and an SFTP share, mounted as the media tests mount them.
// Only the media named in chosen where it names any.
QList<Row> slowMediaRows(const QStringList &chosen);

// The child process that the memory rows measure: lists a folder as the
// program does ("ours") or through QFileSystemModel ("stock") and prints its
// peak resident size in KiB.
int memoryChild(const QString &kind, const QString &folder);

// Shows a folder through a stock QFileSystemModel and QListView, as a Qt
// developer would, and returns when every row has arrived.
void loadWithStockModel(const QString &folder, int expectedRows);

// Bare readdir of a folder: the floor for listing it.
double readdirSeconds(const QByteArray &folder, int runs);
