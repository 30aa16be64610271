#pragma once

#include <QByteArrayView>
#include <QString>

// A file name as the user sees it, every byte accounted for: control
// characters as their Unicode pictures ("line1␊line2"), bytes that are not
// UTF-8 as \xHH, invisible direction marks and C1 controls as \uHHHH. A
// backslash or a control picture that is really in the name is escaped as
// well, so two different names never look the same.
QString displayName(QByteArrayView bytes);
