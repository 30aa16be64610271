#pragma once

#include <unistd.h>

// As root, permissions are checked for an ordinary user by taking on its
// identity for the file system checks in the middle of a test.
class AsUser
{
public:
    AsUser()
    {
        if (::geteuid() == 0)
            m_switched = ::setresuid(-1, 65534, -1) == 0;
    }
    ~AsUser()
    {
        if (m_switched)
            ::setresuid(-1, 0, -1);
    }
    AsUser(const AsUser &) = delete;
    AsUser &operator=(const AsUser &) = delete;
    bool isUser() const { return ::geteuid() != 0; }

private:
    bool m_switched = false;
};
