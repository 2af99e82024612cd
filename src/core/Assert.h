// Checks for what cannot happen unless the code itself is wrong: a null
// member the constructor set, a state outside its enumeration, a list whose
// length the code fixed.
//
//     if (!QM_ASSERT(m_Control)) {
//         LOGE << getName() << ": Control object is null!";
//         return false;
//     }
//
// QM_ASSERT(condition) yields the condition; QM_UNREACHABLE("what") marks a
// branch that no value of the code's own enumerations reaches. When it is false a debug build
// logs the condition and its place as fatal and aborts, so the fault is seen
// where it happens; a release build (NDEBUG) logs it as an error and goes on
// with the fallback the caller wrote, so a scanner in use never stops over it.
#pragma once

namespace quellmar {

// Logs a failed check; aborts when `fatal`.
void assertFailed(const char* condition, const char* function, int line, const char* file, bool fatal);

inline bool check(bool holds, const char* condition, const char* function, int line, const char* file, bool fatal)
{
    if (!holds)
        assertFailed(condition, function, line, file, fatal);
    return holds;
}

} // namespace quellmar

#ifdef NDEBUG
#define QM_ASSERT_FATAL_ false
#else
#define QM_ASSERT_FATAL_ true
#endif

#define QM_ASSERT(condition)                                                                                           \
    quellmar::check(static_cast<bool>(condition), #condition, __PRETTY_FUNCTION__, __LINE__, __FILE__, QM_ASSERT_FATAL_)
#define QM_UNREACHABLE(what) quellmar::assertFailed(what, __PRETTY_FUNCTION__, __LINE__, __FILE__, QM_ASSERT_FATAL_)
