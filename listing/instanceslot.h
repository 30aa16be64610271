#pragma once

#include "filedescriptor.h"

#include <QString>

#include <optional>

// Which of the program's running windows this one is: the lowest number
// that no other running instance holds, held while this object lives by a
// lock on a file in the user's runtime folder. The lock goes with the
// process, however it ends. 0 where the folder cannot be used.
class InstanceSlot
{
public:
    // In the user's runtime folder ($XDG_RUNTIME_DIR).
    InstanceSlot();
    explicit InstanceSlot(const QString &folder);

    int number() const { return m_number; }

private:
    std::optional<FileDescriptor> m_lock;
    int m_number = 0;
};
