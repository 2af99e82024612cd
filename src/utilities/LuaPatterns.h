// The matcher behind the probe scripts' string.find, match, gmatch and gsub:
// Lua's pattern rules (classes, sets, the four quantifiers, anchors,
// captures, back-references, %b and %f) on a matcher of this program's own
// that counts its steps. The library's matcher backtracks inside one C call
// that no instruction bound sees, so that ("a"):rep(3000):find(".-.-.-.-b")
// takes minutes; this one hands every step to a budget, which ends the
// match once the steps of the bounded call or its time are spent.
//
// A step is one character tried against one pattern item, one item of a
// set looked at, one character of a pattern skipped over, one byte compared
// by a back-reference, %b or a plain find. It knows nothing of Lua: the
// string library's functions in utilities/LuaSandbox.cpp are built on it.
//
//   PatternMatcher m(subject, subjectLength, pattern, patternLength, budget);
//   size_t end = 0;
//   switch (m.matchAt(at, patternOffset, &end)) { ... }
#pragma once

#include <cstddef>

namespace quellmar::lua {

// Asked every c_StepsPerCharge steps and at finish(): false ends the match
// (MatchResult::Stopped).
struct PatternBudget {
    bool (*charge)(void* context, long long steps);
    void* context;
};

enum class MatchResult { Matched, NoMatch, Stopped, Malformed };

class PatternMatcher {
public:
    static constexpr int c_MaxCaptures = 32; // the library's own limits
    static constexpr int c_MaxDepth = 200;
    static constexpr long long c_StepsPerCharge = 4096;
    static constexpr std::ptrdiff_t c_Unfinished = -1;
    static constexpr std::ptrdiff_t c_Position = -2;

    struct Capture {
        size_t start; // offset in the subject
        std::ptrdiff_t length; // or c_Unfinished, c_Position
    };

    PatternMatcher(const char* subject, size_t subjectLength, const char* pattern, size_t patternLength,
                   PatternBudget budget);
    // Trivially destroyed: a Lua error may unwind past it.
    PatternMatcher(const PatternMatcher&) = delete;
    PatternMatcher& operator=(const PatternMatcher&) = delete;

    // The pattern from patternOffset (past an anchor) tried at the subject's
    // offset `at`; on a match, *end is the offset past it and the captures
    // are set.
    MatchResult matchAt(size_t at, size_t patternOffset, size_t* end);
    // The first place at or after `from` where the needle stands, counted
    // as the bytes compared: Matched with *found set, NoMatch or Stopped.
    MatchResult plainFind(size_t from, size_t* found);
    // Steps of the caller's own (the bytes a replacement adds).
    bool spend(long long steps);
    // Charges what is left once the call's matching is done, so that every
    // call asks the budget (its time, a stop) at least once; false when
    // the budget is spent.
    bool finish();

    int captureCount() const { return m_Level; }
    const Capture& capture(int index) const { return m_Captures[index]; }
    // The library's message for a malformed pattern.
    const char* error() const { return m_Error ? m_ErrorText : nullptr; }
    long long steps() const { return m_Steps; }

private:
    bool step(long long count = 1);
    bool stopped() const { return m_Over || m_Error; }
    void fail(const char* message);
    const char* classEnd(const char* p);
    bool matchClass(int c, int cl);
    bool matchSet(int c, const char* p, const char* end);
    bool singleMatch(const char* s, const char* p, const char* ep);
    const char* maxExpand(const char* s, const char* p, const char* ep);
    const char* minExpand(const char* s, const char* p, const char* ep);
    const char* startCapture(const char* s, const char* p, std::ptrdiff_t what);
    const char* endCapture(const char* s, const char* p);
    const char* backReference(const char* s, int digit);
    const char* balance(const char* s, const char* p);
    const char* match(const char* s, const char* p);

    const char* m_Src;
    const char* m_SrcEnd;
    const char* m_Pat;
    const char* m_PatEnd;
    PatternBudget m_Budget;
    long long m_Steps = 0;
    long long m_Charged = 0;
    int m_Depth = 0;
    int m_Level = 0;
    bool m_Over = false;
    bool m_Error = false;
    char m_ErrorText[48] = {};
    struct {
        const char* init;
        std::ptrdiff_t length;
    } m_Open[c_MaxCaptures] = {};
    Capture m_Captures[c_MaxCaptures] = {};
};

} // namespace quellmar::lua
