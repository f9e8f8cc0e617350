// Bounded, locale-independent readers for device replies. Each takes the
// end of the text and never looks past it (nor past a NUL before it).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// Space, TAB, CR, LF, VT, FF.
bool ReplyIsSpace(char c);

// End of the text: the first NUL in [p, end), else end.
const char* ReplyEnd(const char* p, const char* end);

const char* ReplySkipSpace(const char* p, const char* end);

// Start of needle's first occurrence in [p, end), or nullptr.
const char* ReplyFind(const char* p, const char* end, std::string_view needle);

// After the first CR in [p, end); p when there is none.
const char* ReplyAfterFirstCR(const char* p, const char* end);

// An optionally signed decimal integer, leading white space skipped (as
// "%d" reads it), accepted only within [lo, hi]. Returns the position after
// it, or nullptr when none was read or it is out of range.
const char* ReplyReadInt(const char* p, const char* end, int64_t lo, int64_t hi, int64_t* out);

// A decimal floating-point number, leading white space skipped, '+' allowed.
const char* ReplyReadReal(const char* p, const char* end, double* out);

// Leading white space skipped, then at most maxChars non-space characters
// into dst (dst holds maxChars + 1). Returns the count copied; *next (may be
// NULL) the position after them.
size_t ReplyCopyWord(const char* p, const char* end, char* dst, size_t maxChars, const char** next);

// At most maxChars characters up to (not including) `stop` or the end into
// dst (dst holds maxChars + 1). Returns the count copied.
size_t ReplyCopyUntil(const char* p, const char* end, char stop, char* dst, size_t maxChars);

// Copies src into dst of capacity cap (cap >= 1), cut to cap - 1, terminated.
void CopyBounded(char* dst, size_t cap, const char* src);

// "major.minor revision" as "%d.%1d%1d" reads it (major several digits,
// minor and revision one each, white space allowed before each number).
// A negative major, or a version number (major*100 + minor*10 + revision)
// beyond INT32_MAX, reads as no field. Returns the count of numbers read
// (0 to 3); *version is set when at least major and minor were read, a
// missing revision counting as 0.
int ReplyScanVersionNumber(const char* p, const char* end, int32_t* version);

// "WORD major.minor revision" as "%s %d.%1d%1d" reads it: returns the count
// of fields (word included, 0 to 4). The word is copied, cut to wordMax
// characters; *wordCut (may be NULL) tells whether it was longer.
int ReplyScanVersion(const char* p, const char* end, char* word, size_t wordMax, bool* wordCut, int32_t* version);
