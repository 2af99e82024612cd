/*
 * Compiles the same checks with NDEBUG defined, again ahead of the include of Assert.h.
 */
#ifndef NDEBUG
#define NDEBUG
#endif
#include "AssertForms.h"

#include "core/Assert.h"

namespace assertforms {

bool releaseCheck(int value)
{
    return QM_ASSERT(value == 2);
}

void releaseUnreachable()
{
    QM_UNREACHABLE("a state outside its enumeration");
}

} // namespace assertforms
