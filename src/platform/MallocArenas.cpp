/*
 * Thin calls into glibc's allocator tuning, with no state of their own.
 */
#include "platform/MallocArenas.h"

#include <cstdlib>

#include <malloc.h>

namespace quellmar {

bool boundMallocArenas()
{
    const char* fromEnvironment = std::getenv("MALLOC_ARENA_MAX");
    // A variable that is set but empty counts as unset.
    if (fromEnvironment && *fromEnvironment)
        return true;
    return mallopt(M_ARENA_MAX, c_MallocArenas) == 1;
}

void returnFreedMemory()
{
    malloc_trim(0);
}

} // namespace quellmar
