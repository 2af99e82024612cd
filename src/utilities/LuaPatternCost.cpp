/*
 * Runs a pattern over a subject only to count the work, and answers whether the count stayed
 * within a limit; the match itself is thrown away. patternWithin walks the start positions and
 * hands each to Matcher::match, which loops over plain items and recurses through the capture and
 * quantifier methods. They all share one Matcher, whose step count runs on from attempt to attempt
 * while level and depth restart. Passing the limit and meeting a malformed pattern both surface as
 * a null result, so stopped() has to be asked before null is read as a mismatch.
 */
#include "utilities/LuaPatternCost.h"

#include <cctype>
#include <cstring>

namespace quellmar::lua {

namespace {

constexpr int c_MaxCaptures = 32;
constexpr int c_MaxDepth = 200; // the library's own limit of nested matching
// Both markers are kept in a capture's length field. They are negative so that no real length,
// which is zero or more, can equal them.
constexpr std::ptrdiff_t c_Unfinished = -1;
constexpr std::ptrdiff_t c_Position = -2;

struct Matcher {
    const char* src = nullptr;
    const char* srcEnd = nullptr;
    const char* patEnd = nullptr;
    long long steps = 0;
    long long limit = 0;
    int depth = 0;
    int level = 0;
    bool over = false; // past the limit
    bool malformed = false; // the library refuses the pattern itself
    struct {
        const char* init;
        std::ptrdiff_t length;
    } captures[c_MaxCaptures] = {};

    // Exactly limit steps still pass: with a limit of 10 the tenth step returns true and the
    // eleventh sets over, which stays set for the rest of the Matcher's life.
    bool step(long long count = 1)
    {
        steps += count;
        if (steps > limit)
            over = true;
        return !over;
    }
    bool stopped() const { return over || malformed; }

    // Returns the place just past one item, where a quantifier may stand: for "[a-z]*" that is the
    // '*'. A malformed item returns patEnd, so the caller has to look at malformed before it uses
    // the result.
    const char* classEnd(const char* p)
    {
        const char c = *p++;
        if (c == '%') {
            if (p >= patEnd) {
                malformed = true;
                return patEnd;
            }
            return p + 1;
        }
        if (c == '[') {
            if (p < patEnd && *p == '^')
                ++p;
            // The body reads a character before the condition looks for ']', so "[]x]" ends at its
            // second bracket. A '%' takes the next character along, so "[%]]" ends at its last
            // one.
            do { // the first character of a set is taken as it stands
                if (p >= patEnd) {
                    malformed = true;
                    return patEnd;
                }
                const char d = *p++;
                if (d == '%' && p < patEnd)
                    ++p;
            } while (p >= patEnd || *p != ']');
            return p + 1;
        }
        return p;
    }

    // c has to be an unsigned character value, because the <cctype> functions are undefined for
    // other negative numbers than EOF. A character with no case of its own stands for itself, so
    // "%." matches only a dot.
    static bool matchClass(int c, int cl)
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
        default:
            return cl == c;
        }
        return std::isupper(cl) ? !result : result;
    }

    // p at '[', end at its ']'.
    static bool matchSet(int c, const char* p, const char* end)
    {
        bool inSet = true;
        if (p[1] == '^') {
            inSet = false;
            ++p;
        }
        while (++p < end) {
            if (*p == '%') {
                ++p;
                if (matchClass(c, static_cast<unsigned char>(*p)))
                    return inSet;
            } else if (p[1] == '-' && p + 2 < end) {
                // For "[a-z]" p moves from 'a' to 'z', and p[-2] is the low end again. The bound
                // in the condition keeps the '-' of "[a-]" an ordinary character.
                p += 2;
                if (static_cast<unsigned char>(p[-2]) <= c && c <= static_cast<unsigned char>(*p))
                    return inSet;
            } else if (static_cast<unsigned char>(*p) == c) {
                return inSet;
            }
        }
        return !inSet;
    }

    bool singleMatch(const char* s, const char* p, const char* ep)
    {
        if (s >= srcEnd || !step())
            return false;
        const int c = static_cast<unsigned char>(*s);
        switch (*p) {
        case '.':
            return true;
        case '%':
            return matchClass(c, static_cast<unsigned char>(p[1]));
        case '[':
            return matchSet(c, p, ep - 1);
        default:
            return static_cast<unsigned char>(*p) == c;
        }
    }

    // Counts the longest run first, then gives back one character at a time until the rest of the
    // pattern, after the quantifier at ep, fits. For "a*ab" on "aaab" the run is 3; the rest fails
    // at offset 3 and matches at offset 2.
    const char* maxExpand(const char* s, const char* p, const char* ep)
    {
        std::ptrdiff_t i = 0;
        while (singleMatch(s + i, p, ep))
            ++i;
        for (; i >= 0 && !stopped(); --i) {
            if (const char* end = match(s + i, ep + 1))
                return end;
        }
        return nullptr;
    }

    // The reverse order of maxExpand: the rest of the pattern is tried before each further
    // character is taken, so the shortest run that works wins.
    const char* minExpand(const char* s, const char* p, const char* ep)
    {
        for (;;) {
            if (const char* end = match(s, ep + 1))
                return end;
            if (stopped() || !singleMatch(s, p, ep))
                return nullptr;
            ++s;
        }
    }

    // The slot is filled before the rest is matched, because a later ')' or back-reference reads
    // it. On failure the level drops again, so that the next alternative finds the captures as
    // they were.
    const char* startCapture(const char* s, const char* p, std::ptrdiff_t what)
    {
        if (level >= c_MaxCaptures) {
            malformed = true;
            return nullptr;
        }
        captures[level] = {s, what};
        ++level;
        const char* end = match(s, p);
        if (!end)
            --level;
        return end;
    }

    const char* endCapture(const char* s, const char* p)
    {
        // Searches down for the innermost capture still open. In "((a)b)" the first ')' closes
        // index 1; at the second, index 1 already has a length, so index 0 is closed.
        int open = level - 1;
        while (open >= 0 && captures[open].length != c_Unfinished)
            --open;
        if (open < 0) {
            malformed = true;
            return nullptr;
        }
        captures[open].length = s - captures[open].init;
        const char* end = match(s, p);
        if (!end)
            captures[open].length = c_Unfinished;
        return end;
    }

    const char* backReference(const char* s, int digit)
    {
        const int index = digit - '1';
        if (index < 0 || index >= level || captures[index].length == c_Unfinished) {
            malformed = true;
            return nullptr;
        }
        const std::ptrdiff_t length = captures[index].length == c_Position ? 0 : captures[index].length;
        // The whole comparison is paid for before memcmp runs; the extra 1 makes an empty capture
        // cost something too.
        if (!step(length + 1))
            return nullptr;
        if (srcEnd - s >= length && std::memcmp(captures[index].init, s, size_t(length)) == 0)
            return s + length;
        return nullptr;
    }

    const char* balance(const char* s, const char* p)
    {
        if (p + 1 >= patEnd) {
            malformed = true;
            return nullptr;
        }
        if (s >= srcEnd || *s != p[0])
            return nullptr;
        int open = 1;
        while (++s < srcEnd) {
            if (!step())
                return nullptr;
            // The closing character is tested before the opening one, so that a pair of equal
            // characters closes at its second occurrence. On "(a(b)c)" with "%b()" open goes 1, 2,
            // 1, 0.
            if (*s == p[1]) {
                if (--open == 0)
                    return s + 1;
            } else if (*s == p[0]) {
                ++open;
            }
        }
        return nullptr;
    }

    // Each recursive call starts further along the pattern, so depth grows with the pattern's
    // captures and quantifiers and not with the subject's length. Items without a quantifier are
    // handled by the loop and add no depth.
    const char* match(const char* s, const char* p)
    {
        if (stopped() || !step())
            return nullptr;
        if (++depth > c_MaxDepth) {
            // The library stops here with its own error.
            malformed = true;
            --depth;
            return nullptr;
        }
        const char* result = nullptr;
        for (;;) {
            if (p >= patEnd) {
                result = s;
                break;
            }
            if (*p == '(') {
                result = p + 1 < patEnd && p[1] == ')' ? startCapture(s, p + 2, c_Position)
                                                       : startCapture(s, p + 1, c_Unfinished);
                break;
            }
            if (*p == ')') {
                result = endCapture(s, p + 1);
                break;
            }
            if (*p == '$' && p + 1 == patEnd) {
                result = s == srcEnd ? s : nullptr;
                break;
            }
            if (*p == '%' && p + 1 < patEnd && p[1] == 'b') {
                s = balance(s, p + 2);
                if (!s)
                    break;
                p += 4;
                continue;
            }
            if (*p == '%' && p + 1 < patEnd && p[1] == 'f') {
                p += 2;
                if (p >= patEnd || *p != '[') {
                    malformed = true;
                    break;
                }
                const char* ep = classEnd(p);
                if (malformed)
                    break;
                // Outside the subject both neighbours count as 0. The comparison is with the start
                // of the whole subject, so a search that begins later still sees the character
                // before it. "%f[%w]" on "a b" passes at offset 2, between the space and 'b', and
                // consumes nothing.
                const int previous = s == src ? 0 : static_cast<unsigned char>(s[-1]);
                const int current = s < srcEnd ? static_cast<unsigned char>(*s) : 0;
                if (!matchSet(previous, p, ep - 1) && matchSet(current, p, ep - 1)) {
                    p = ep;
                    continue;
                }
                break;
            }
            if (*p == '%' && p + 1 < patEnd && std::isdigit(static_cast<unsigned char>(p[1]))) {
                s = backReference(s, p[1]);
                if (!s)
                    break;
                p += 2;
                continue;
            }
            const char* ep = classEnd(p);
            if (malformed)
                break;
            const char next = ep < patEnd ? *ep : '\0';
            if (!singleMatch(s, p, ep)) {
                // singleMatch is also false when the steps ran out; without this test that would
                // be taken for zero repetitions and the pattern would go on.
                if (stopped())
                    break;
                if (next == '*' || next == '?' || next == '-') {
                    p = ep + 1;
                    continue;
                }
                break;
            }
            if (next == '?') {
                // Taking the character is tried first. If the rest then fails, result is null
                // again and the loop goes on from the same s without it.
                if ((result = match(s + 1, ep + 1)) || stopped())
                    break;
                p = ep + 1;
                continue;
            }
            if (next == '+') {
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
        --depth;
        return result;
    }
};

} // namespace

bool patternWithin(PatternCall call, const char* subject, size_t subjectLength, const char* pattern,
                   size_t patternLength, size_t start, long long maxMatches, long long limit)
{
    if (start > subjectLength)
        return true; // nothing is matched
    Matcher m;
    m.src = subject;
    m.srcEnd = subject + subjectLength;
    m.patEnd = pattern + patternLength;
    m.limit = limit;
    const char* p = pattern;
    // A caret anchors find, match and gsub; gmatch takes it as it stands.
    const bool anchored = call != PatternCall::Gmatch && patternLength > 0 && *p == '^';
    if (anchored)
        ++p;
    const char* s = subject + start;
    const char* lastMatch = nullptr;
    long long matches = 0;
    while (!m.stopped()) {
        m.level = 0;
        m.depth = 0;
        const char* end = m.match(s, p);
        if (m.stopped())
            break;
        const bool repeated = call == PatternCall::Gmatch || call == PatternCall::Gsub;
        // A repeated call doesn't accept a match that ends where the last one did. With "%w*" on
        // "abc" the first match ends at 3; the empty one found there is turned down and the walk
        // ends with one match.
        if (end && (!repeated || end != lastMatch)) {
            if (!repeated || ++matches >= maxMatches)
                break;
            s = lastMatch = end;
        } else if (s < m.srcEnd) {
            ++s;
        } else {
            break;
        }
        if (anchored)
            break;
    }
    // Only the limit counts here: a malformed pattern also gives true.
    return !m.over;
}

} // namespace quellmar::lua
