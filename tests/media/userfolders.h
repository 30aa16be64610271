#pragma once

#include "folderfixture.h"

#include <QByteArray>

#include <vector>

// The user's state, data and home folders lie in the test's folder, so that
// journals are the test's own and no trash of the user's is reached.
class UserFolders
{
public:
    explicit UserFolders(const FolderFixture &base)
        : m_state(base.pathOf("state")), m_data(base.pathOf("data")), m_home(base.pathOf("home"))
    {
        for (const char *name : { "XDG_STATE_HOME", "XDG_DATA_HOME", "HOME" })
            m_saved.push_back({ name, qEnvironmentVariableIsSet(name), qgetenv(name) });
        qputenv("XDG_STATE_HOME", m_state);
        qputenv("XDG_DATA_HOME", m_data);
        qputenv("HOME", m_home);
    }
    ~UserFolders()
    {
        for (const Saved &saved : m_saved) {
            if (saved.set)
                qputenv(saved.name, saved.value);
            else
                qunsetenv(saved.name);
        }
    }
    UserFolders(const UserFolders &) = delete;
    UserFolders &operator=(const UserFolders &) = delete;

    QByteArray state() const { return m_state; }
    QByteArray journals() const { return m_state + "/velnix/batches"; }
    // The journals there, set-aside ones included.
    QList<QByteArray> journalNames() const { return namesIn(journals()); }

private:
    struct Saved
    {
        const char *name;
        bool set;
        QByteArray value;
    };
    QByteArray m_state, m_data, m_home;
    std::vector<Saved> m_saved;
};
