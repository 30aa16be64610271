/*
 * Gathers what the tree needs to show one folder, stopping early when the folder has no identity.
 */
#include "folderway.h"

#include "folderentry.h"
#include "pathtext.h"

#include <sys/stat.h>

FolderWay readFolderWay(const QString &folder, const QStringList &unread)
{
    FolderWay way;
    way.folder = folder;
    way.identity = FolderIdentity::of(folder);
    if (!way.identity)
        return way; // nothing to show
    QString step;
    for (const QString &name : folder.split(u'/', Qt::SkipEmptyParts)) {
        step += u'/' + name;
        // With /a/b/c and no folder b, only /a is entered: nothing below a missing step can be
        // there.
        if (!pathIsOfKind(pathBytes(step), S_IFDIR))
            break;
        way.foldersThere.insert(step);
    }
    for (const QString &path : unread)
        way.subfolders.insert(path, readSubfolders(path));
    return way;
}
