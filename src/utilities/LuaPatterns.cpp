/*
 * Matches a Lua pattern, or searches for plain bytes, while reporting its work to the caller's
 * budget in batches. matchAt tries a single start position through match, which recurses into the
 * capture and quantifier methods and comes back with an end pointer or null; the caller moves the
 * position on. Steps are carried across attempts on the same object, so the budget covers a whole
 * search. A refused budget and a malformed pattern each set a flag that is not cleared again, and
 * both turn the pending match into null. finish() is due at the end to charge the last partial
 * batch.
 */
#include "utilities/LuaPatterns.h"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace quellmar::lua {

// Keeps the pointers without copying the text, so subject, pattern and the budget's context have
// to outlive the matcher.
PatternMatcher::PatternMatcher(const char* subject, size_t subjectLength, const char* pattern, size_t patternLength,
                               PatternBudget budget)
    : m_Src(subject)
    , m_SrcEnd(subject + subjectLength)
    , m_Pat(pattern)
    , m_PatEnd(pattern + patternLength)
    , m_Budget(budget)
{
}

bool PatternMatcher::step(long long count)
{
    m_Steps += count;
    // Charges everything since the last charge, not a fixed batch: 4000 steps followed by 200 ask
    // the budget once, for 4200. Until then step() keeps returning true.
    if (m_Steps - m_Charged >= c_StepsPerCharge) {
        if (!m_Budget.charge(m_Budget.context, m_Steps - m_Charged))
            m_Over = true;
        m_Charged = m_Steps;
    }
    return !m_Over;
}

bool PatternMatcher::spend(long long steps)
{
    return step(steps);
}

bool PatternMatcher::finish()
{
    // Asks even when nothing is left to charge, but not after a refusal, which stands.
    if (!m_Over && !m_Budget.charge(m_Budget.context, m_Steps - m_Charged))
        m_Over = true;
    m_Charged = m_Steps;
    return !m_Over;
}

void PatternMatcher::fail(const char* message)
{
    // The first message is kept; later failures met while the recursion unwinds don't replace it.
    if (m_Error)
        return;
    m_Error = true;
    // The text is copied, so a caller may pass a local buffer. It goes through "%s" because the
    // messages themselves contain '%'.
    std::snprintf(m_ErrorText, sizeof m_ErrorText, "%s", message);
}

const char* PatternMatcher::classEnd(const char* p)
{
    const char c = *p++;
    if (c == '%') {
        if (p >= m_PatEnd) {
            fail("malformed pattern (ends with '%')");
            return m_PatEnd;
        }
        return p + 1;
    }
    if (c == '[') {
        const char* open = p;
        if (p < m_PatEnd && *p == '^')
            ++p;
        do { // the first character of a set is taken as it stands
            if (p >= m_PatEnd) {
                fail("malformed pattern (missing ']')");
                return m_PatEnd;
            }
            const char d = *p++;
            if (d == '%' && p < m_PatEnd)
                ++p;
        } while (p >= m_PatEnd || *p != ']');
        // A set of K characters is K steps to skip, each time it is tried.
        step(p - open);
        // The charge just made may have spent the budget, so callers check stopped() before they
        // use this pointer.
        return p + 1;
    }
    return p;
}

bool PatternMatcher::matchClass(int c, int cl)
{
    bool result;
    switch (std::tolower(cl)) {
    case 'a':
        result = std::isalpha(c);
        break;
    case 'c':
        result = std::iscntrl(c);
        break;
    case 'd':
        result = std::isdigit(c);
        break;
    case 'g':
        result = std::isgraph(c);
        break;
    case 'l':
        result = std::islower(c);
        break;
    case 'p':
        result = std::ispunct(c);
        break;
    case 's':
        result = std::isspace(c);
        break;
    case 'u':
        result = std::isupper(c);
        break;
    case 'w':
        result = std::isalnum(c);
        break;
    case 'x':
        result = std::isxdigit(c);
        break;
    case 'z': // the NUL character, as the library still takes it
        result = c == 0;
        break;
    default:
        return cl == c;
    }
    // An upper-case letter negates its class: "%D" on '7' finds isdigit true and returns false.
    return std::isupper(cl) ? !result : result;
}

// p at '[', end at its ']'; each item looked at is a step.
bool PatternMatcher::matchSet(int c, const char* p, const char* end)
{
    bool inSet = true;
    if (p[1] == '^') {
        inSet = false;
        ++p;
    }
    while (++p < end) {
        if (!step())
            return false;
        if (*p == '%') {
            ++p;
            if (matchClass(c, static_cast<unsigned char>(*p)))
                return inSet;
        } else if (p[1] == '-' && p + 2 < end) {
            p += 2;
            if (static_cast<unsigned char>(p[-2]) <= c && c <= static_cast<unsigned char>(*p))
                return inSet;
        } else if (static_cast<unsigned char>(*p) == c) {
            return inSet;
        }
    }
    return !inSet;
}

// ep is the end of the item as classEnd gives it, so ep - 1 is the ']' that matchSet needs as its
// bound.
bool PatternMatcher::singleMatch(const char* s, const char* p, const char* ep)
{
    if (s >= m_SrcEnd || !step())
        return false;
    const int c = static_cast<unsigned char>(*s);
    switch (*p) {
    case '.':
        return true;
    case '%':
        return matchClass(c, static_cast<unsigned char>(p[1]));
    case '[':
        return matchSet(c, p, ep - 1) && !m_Over;
    default:
        return static_cast<unsigned char>(*p) == c;
    }
}

const char* PatternMatcher::maxExpand(const char* s, const char* p, const char* ep)
{
    std::ptrdiff_t i = 0;
    while (singleMatch(s + i, p, ep))
        ++i;
    // A spent budget also ends the counting loop above, so stopped() is tested before any of the
    // run is given back.
    for (; i >= 0 && !stopped(); --i) {
        if (const char* end = match(s + i, ep + 1))
            return end;
    }
    return nullptr;
}

const char* PatternMatcher::minExpand(const char* s, const char* p, const char* ep)
{
    for (;;) {
        if (const char* end = match(s, ep + 1))
            return end;
        if (stopped() || !singleMatch(s, p, ep))
            return nullptr;
        ++s;
    }
}

const char* PatternMatcher::startCapture(const char* s, const char* p, std::ptrdiff_t what)
{
    if (m_Level >= c_MaxCaptures) {
        fail("too many captures");
        return nullptr;
    }
    m_Open[m_Level] = {s, what};
    ++m_Level;
    const char* end = match(s, p);
    // Only failure lowers the level. After a match it stays, because matchAt reads from it how
    // many captures there are.
    if (!end)
        --m_Level;
    return end;
}

const char* PatternMatcher::endCapture(const char* s, const char* p)
{
    int open = m_Level - 1;
    while (open >= 0 && m_Open[open].length != c_Unfinished)
        --open;
    if (open < 0) {
        fail("invalid pattern capture");
        return nullptr;
    }
    m_Open[open].length = s - m_Open[open].init;
    const char* end = match(s, p);
    // Opens the capture again, so that another way through the pattern can close it at a different
    // place.
    if (!end)
        m_Open[open].length = c_Unfinished;
    return end;
}

const char* PatternMatcher::backReference(const char* s, int digit)
{
    const int index = digit - '1';
    if (index < 0 || index >= m_Level || m_Open[index].length == c_Unfinished) {
        char text[48];
        std::snprintf(text, sizeof text, "invalid capture index %%%d", index + 1);
        fail(text);
        return nullptr;
    }
    // A position capture is never found again: the library compares its
    // length as an unsigned size, past any subject.
    if (m_Open[index].length == c_Position) {
        step();
        return nullptr;
    }
    const std::ptrdiff_t length = m_Open[index].length;
    if (!step(length + 1))
        return nullptr;
    // The remaining length is compared first, so that memcmp doesn't read past the subject's end.
    if (m_SrcEnd - s >= length && std::memcmp(m_Open[index].init, s, size_t(length)) == 0)
        return s + length;
    return nullptr;
}

const char* PatternMatcher::balance(const char* s, const char* p)
{
    if (p + 1 >= m_PatEnd) {
        fail("malformed pattern (missing arguments to '%b')");
        return nullptr;
    }
    if (s >= m_SrcEnd || *s != p[0])
        return nullptr;
    int open = 1;
    while (++s < m_SrcEnd) {
        if (!step())
            return nullptr;
        if (*s == p[1]) {
            if (--open == 0)
                return s + 1;
        } else if (*s == p[0]) {
            ++open;
        }
    }
    return nullptr;
}

const char* PatternMatcher::match(const char* s, const char* p)
{
    if (stopped() || !step())
        return nullptr;
    if (++m_Depth > c_MaxDepth) {
        fail("pattern too complex");
        // Every way out after the increment lowers the depth again, or sibling attempts would add
        // up to the limit without being nested.
        --m_Depth;
        return nullptr;
    }
    const char* result = nullptr;
    for (;;) {
        if (stopped())
            break;
        if (p >= m_PatEnd) {
            result = s;
            break;
        }
        if (*p == '(') {
            result = p + 1 < m_PatEnd && p[1] == ')' ? startCapture(s, p + 2, c_Position)
                                                     : startCapture(s, p + 1, c_Unfinished);
            break;
        }
        if (*p == ')') {
            result = endCapture(s, p + 1);
            break;
        }
        if (*p == '$' && p + 1 == m_PatEnd) {
            result = s == m_SrcEnd ? s : nullptr;
            break;
        }
        if (*p == '%' && p + 1 < m_PatEnd && p[1] == 'b') {
            s = balance(s, p + 2);
            if (!s)
                break;
            p += 4;
            continue;
        }
        if (*p == '%' && p + 1 < m_PatEnd && p[1] == 'f') {
            p += 2;
            if (p >= m_PatEnd || *p != '[') {
                fail("missing '[' after '%f' in pattern");
                break;
            }
            const char* ep = classEnd(p);
            if (stopped())
                break;
            const int previous = s == m_Src ? 0 : static_cast<unsigned char>(s[-1]);
            const int current = s < m_SrcEnd ? static_cast<unsigned char>(*s) : 0;
            // matchSet returns false when the budget runs out, and the negation would turn that
            // into a pass; hence the look at m_Over after each call.
            if (!matchSet(previous, p, ep - 1) && !m_Over && matchSet(current, p, ep - 1) && !m_Over) {
                p = ep;
                continue;
            }
            break;
        }
        if (*p == '%' && p + 1 < m_PatEnd && std::isdigit(static_cast<unsigned char>(p[1]))) {
            s = backReference(s, p[1]);
            if (!s)
                break;
            p += 2;
            continue;
        }
        const char* ep = classEnd(p);
        if (stopped())
            break;
        const char next = ep < m_PatEnd ? *ep : '\0';
        if (!singleMatch(s, p, ep)) {
            if (stopped())
                break;
            if (next == '*' || next == '?' || next == '-') {
                p = ep + 1;
                continue;
            }
            break;
        }
        if (next == '?') {
            if ((result = match(s + 1, ep + 1)) || stopped())
                break;
            p = ep + 1;
            continue;
        }
        if (next == '+') {
            // One character has matched already, so the run is counted from s + 1 and may be
            // empty; '*' starts at s instead.
            result = maxExpand(s + 1, p, ep);
            break;
        }
        if (next == '*') {
            result = maxExpand(s, p, ep);
            break;
        }
        if (next == '-') {
            result = minExpand(s, p, ep);
            break;
        }
        ++s;
        p = ep;
    }
    --m_Depth;
    return stopped() ? nullptr : result;
}

MatchResult PatternMatcher::matchAt(size_t at, size_t patternOffset, size_t* end)
{
    // A successful attempt leaves its captures counted, so the level has to be reset before the
    // next one.
    m_Level = 0;
    m_Depth = 0;
    const char* found = match(m_Src + at, m_Pat + patternOffset);
    // match gives null for an error, a spent budget and a mismatch alike; the flags are read first
    // to tell them apart. *end and the captures are written only for Matched.
    if (m_Error)
        return MatchResult::Malformed;
    if (m_Over)
        return MatchResult::Stopped;
    if (!found)
        return MatchResult::NoMatch;
    *end = size_t(found - m_Src);
    // Pointers become offsets here. A capture that the pattern never closed keeps c_Unfinished as
    // its length, and the caller has to check for that.
    for (int i = 0; i < m_Level; ++i)
        m_Captures[i] = {size_t(m_Open[i].init - m_Src), m_Open[i].length};
    return MatchResult::Matched;
}

// from may not exceed the subject's length, or the unsigned length - from would wrap round. An
// empty needle matches at from without a step.
MatchResult PatternMatcher::plainFind(size_t from, size_t* found)
{
    const size_t needle = size_t(m_PatEnd - m_Pat);
    const size_t length = size_t(m_SrcEnd - m_Src);
    MatchResult result = MatchResult::NoMatch;
    if (needle == 0) {
        *found = from;
        result = MatchResult::Matched;
    } else if (needle <= length - from) {
        const char* s = m_Src + from;
        const char* last = m_SrcEnd - needle; // the last place it can start
        while (s <= last) {
            // memchr looks only where the whole needle still fits. For "ca" in "abcab" last is
            // offset 3, so 4 bytes are searched and 'c' turns up at offset 2, for 3 steps.
            const char* first = static_cast<const char*>(std::memchr(s, *m_Pat, size_t(last - s) + 1));
            if (!step(first ? first - s + 1 : last - s + 1))
                break;
            if (!first)
                break;
            // Starts at 1 because memchr has already matched the first byte.
            size_t same = 1;
            while (same < needle && first[same] == m_Pat[same])
                ++same;
            if (!step(static_cast<long long>(same)))
                break;
            if (same == needle) {
                *found = size_t(first - m_Src);
                result = MatchResult::Matched;
                break;
            }
            // Moves on by one byte only, since matches can overlap what was compared: "aab" in
            // "aaab" fails at 0 after two equal bytes and is found at 1.
            s = first + 1;
        }
    }
    return m_Over ? MatchResult::Stopped : result;
}

} // namespace quellmar::lua
