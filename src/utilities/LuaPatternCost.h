// The work of one call of Lua's pattern functions (string.find, match,
// gmatch, gsub), counted before it runs: the library matches by
// backtracking inside one C call that no instruction bound sees, so that
// ("a"):rep(3000):find(".-.-.-.-b") takes minutes. This matcher follows the
// same rules (classes, sets, the four quantifiers, anchors, captures,
// back-references, %b and %f) and counts its steps; a call whose count
// passes the limit is refused before the library's matcher starts. A
// pattern it finds malformed is left to the library, which reports it.
#pragma once

#include <cstddef>

namespace quellmar::lua {

enum class PatternCall { Find, Match, Gmatch, Gsub };

// True when the call (subject, pattern, 0-based start, at most maxMatches
// replacements for gsub) stays within limit steps.
bool patternWithin(PatternCall call, const char* subject, size_t subjectLength, const char* pattern,
                   size_t patternLength, size_t start, long long maxMatches, long long limit);

} // namespace quellmar::lua
