#pragma once

#include <QListView>

class FolderListing;

// File1: a view of the open folder's listing. Rows cannot be chosen: the
// buttons act on every listed file.
class FileListBox : public QListView
{
    Q_OBJECT

public:
    explicit FileListBox(FolderListing *listing, QWidget *parent = nullptr);

    FolderListing *listing() const { return m_listing; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void showReading(bool reading);

    FolderListing *const m_listing;
};
