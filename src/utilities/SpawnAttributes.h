// The attributes an outside program is started with: no signal blocked and
// every signal's default action, whatever the starting thread blocks or the
// application ignores.
//
//   SpawnAttributes attributes;
//   ::posix_spawn(&child, path, nullptr, attributes.get(), argv, environ);
#pragma once

#include <signal.h>
#include <spawn.h>

class SpawnAttributes {
public:
    SpawnAttributes()
    {
        ::posix_spawnattr_init(&m_Attributes);
        sigset_t none;
        sigset_t all;
        ::sigemptyset(&none);
        ::sigfillset(&all);
        ::posix_spawnattr_setsigmask(&m_Attributes, &none);
        ::posix_spawnattr_setsigdefault(&m_Attributes, &all);
        ::posix_spawnattr_setflags(&m_Attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    }
    ~SpawnAttributes() { ::posix_spawnattr_destroy(&m_Attributes); }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;

    const posix_spawnattr_t* get() const { return &m_Attributes; }

private:
    posix_spawnattr_t m_Attributes;
};
