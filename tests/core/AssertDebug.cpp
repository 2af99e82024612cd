/*
 * Compiles the checks with NDEBUG undefined, which must precede the include of Assert.h.
 */
#undef NDEBUG
#include "AssertForms.h"

#include "core/Assert.h"

namespace assertforms {

bool debugCheck(int value)
{
    return QM_ASSERT(value == 2);
}

void debugUnreachable()
{
    QM_UNREACHABLE("a state outside its enumeration");
}

} // namespace assertforms
