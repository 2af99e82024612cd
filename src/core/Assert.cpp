/*
 * Turns a failed check into one record on the main log, under the place of the check itself.
 */
#include "core/Assert.h"

#include "core/Log.h"

#include <cstdlib>

namespace quellmar {

void assertFailed(const char* condition, const char* function, int line, const char* file, bool fatal)
{
    const qlog::Severity severity = fatal ? qlog::fatal : qlog::error;
    if (qlog::isEnabled(qlog::c_MainInstance, severity))
        qlog::RecordStream(qlog::c_MainInstance, severity, function, size_t(line), file)
            << "Check failed: " << condition;
    // The stream writes its record when destroyed, at the end of the statement above, so the
    // logger has it before the abort.
    if (fatal)
        std::abort();
}

} // namespace quellmar
