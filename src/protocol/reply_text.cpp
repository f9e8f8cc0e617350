/*
 * Reads integers, reals, words and version strings out of device reply text without looking past a
 * given end or an earlier NUL. Each reader first narrows its range with ReplyEnd, skips leading
 * white space where a field may start, and returns the position after what it read so reads can be
 * chained; nullptr or a zero count marks a failed read. ReplyScanVersion builds on ReplyCopyWord
 * and ReplyScanVersionNumber, which uses ReplyReadInt and a one-digit reader.
 */
#include "protocol/reply_text.h"

#include <charconv>
#include <cstring>

#include "platform/ascii_text.h"

bool ReplyIsSpace(char c) { return plat::AsciiIsSpace(c); }

const char* ReplyEnd(const char* p, const char* end) {
    // Null pointers or a reversed range give back p, so the range is empty and the readers' loops
    // stop at once.
    if (!p || !end || end < p) return p;
    const void* nul = std::memchr(p, 0, static_cast<size_t>(end - p));
    return nul ? static_cast<const char*>(nul) : end;
}

const char* ReplySkipSpace(const char* p, const char* end) {
    end = ReplyEnd(p, end);
    while (p < end && ReplyIsSpace(*p)) ++p;
    return p;
}

const char* ReplyFind(const char* p, const char* end, std::string_view needle) {
    end = ReplyEnd(p, end);
    if (!p || needle.empty()) return nullptr;
    std::string_view hay(p, static_cast<size_t>(end - p));
    size_t at = hay.find(needle);
    return at == std::string_view::npos ? nullptr : p + at;
}

const char* ReplyAfterFirstCR(const char* p, const char* end) {
    end = ReplyEnd(p, end);
    const void* cr = std::memchr(p, '\r', static_cast<size_t>(end - p));
    return cr ? static_cast<const char*>(cr) + 1 : p;
}

const char* ReplyReadInt(const char* p, const char* end, int64_t lo, int64_t hi, int64_t* out) {
    end = ReplyEnd(p, end);
    p = ReplySkipSpace(p, end);
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
    }
    // The sign must be followed directly by a digit: "-5" reads, but "- 5" and "+-5" read as
    // nothing.
    if (p >= end || *p < '0' || *p > '9') return nullptr;
    // Read the magnitude unsigned so "-0" and INT64_MIN-sized texts stay defined.
    uint64_t mag = 0;
    auto res = std::from_chars(p, end, mag, 10);
    if (res.ec != std::errc()) return nullptr;
    int64_t v;
    if (negative) {
        if (mag > static_cast<uint64_t>(INT64_MAX) + 1) return nullptr;
        // Example: "-9223372036854775808" gives mag 2^63, which cannot be negated as an int64_t,
        // so it maps straight to INT64_MIN.
        v = mag == static_cast<uint64_t>(INT64_MAX) + 1 ? INT64_MIN : -static_cast<int64_t>(mag);
    } else {
        if (mag > static_cast<uint64_t>(INT64_MAX)) return nullptr;
        v = static_cast<int64_t>(mag);
    }
    if (v < lo || v > hi) return nullptr;
    if (out) *out = v;
    return res.ptr;
}

const char* ReplyReadReal(const char* p, const char* end, double* out) {
    end = ReplyEnd(p, end);
    p = ReplySkipSpace(p, end);
    const char* start = p;
    // from_chars does not take a leading '+', so it is skipped here; a second sign after it, as in
    // "+-1", is refused.
    if (p < end && *p == '+') {
        ++p;
        if (p < end && (*p == '-' || *p == '+')) return nullptr;
    }
    double v = 0.0;
    auto res = std::from_chars(p, end, v, std::chars_format::general);
    if (res.ec == std::errc::result_out_of_range) return nullptr;
    if (res.ec != std::errc() || res.ptr == start) return nullptr;
    if (out) *out = v;
    return res.ptr;
}

size_t ReplyCopyWord(const char* p, const char* end, char* dst, size_t maxChars, const char** next) {
    end = ReplyEnd(p, end);
    p = ReplySkipSpace(p, end);
    size_t n = 0;
    while (p < end && n < maxChars && !ReplyIsSpace(*p)) dst[n++] = *p++;
    dst[n] = 0;
    if (next) *next = p;
    return n;
}

size_t ReplyCopyUntil(const char* p, const char* end, char stop, char* dst, size_t maxChars) {
    end = ReplyEnd(p, end);
    size_t n = 0;
    while (p < end && n < maxChars && *p != stop) dst[n++] = *p++;
    dst[n] = 0;
    return n;
}

void CopyBounded(char* dst, size_t cap, const char* src) {
    if (!dst || cap == 0) return;
    size_t n = 0;
    if (src) {
        // The test n + 1 < cap keeps room for the terminator: cap 4 and "hello" give "hel".
        while (n + 1 < cap && src[n]) {
            dst[n] = src[n];
            ++n;
        }
    }
    dst[n] = 0;
}

static const char* ReadOneDigit(const char* p, const char* end, int* digit) {
    p = ReplySkipSpace(p, end);
    if (p < end && *p >= '0' && *p <= '9') {
        *digit = *p - '0';
        return p + 1;
    }
    return nullptr;
}

int ReplyScanVersionNumber(const char* p, const char* end, int32_t* version) {
    end = ReplyEnd(p, end);
    // This keeps major*100 + 99 within INT32_MAX: 21474835*100 + 99 is 2147483599.
    constexpr int64_t kMaxMajor = (INT32_MAX - 99) / 100;
    int64_t major = 0;
    const char* s = ReplySkipSpace(p, end);
    if (s < end && *s == '-') return 0;  // "-0.01" is as negative as "-1.00"
    const char* q = ReplyReadInt(s, end, 0, kMaxMajor, &major);
    if (!q) return 0;
    // Only the major was read, with no '.' after it: one field, and *version is left unset.
    if (q >= end || *q != '.') return 1;
    int minor = 0;
    int revision = 0;
    const char* r = ReadOneDigit(q + 1, end, &minor);
    if (!r) return 1;
    int fields = 2;
    // Example: "2.35" gives major 2, minor 3, revision 5, version 235 and 3 fields; "2.3" gives
    // 230 with 2 fields. ReadOneDigit skips white space, so "2.3 5" also reads as 235.
    if (ReadOneDigit(r, end, &revision))
        fields = 3;
    else
        revision = 0;
    if (version) *version = static_cast<int32_t>(major * 100 + minor * 10 + revision);
    return fields;
}

int ReplyScanVersion(const char* p, const char* end, char* word, size_t wordMax, bool* wordCut, int32_t* version) {
    end = ReplyEnd(p, end);
    if (wordCut) *wordCut = false;
    const char* after = nullptr;
    size_t n = ReplyCopyWord(p, end, word, wordMax, &after);
    if (n == 0) return 0;
    // A non-space can follow only when the word filled wordMax characters and the text went on.
    if (after < end && !ReplyIsSpace(*after)) {
        // Longer than wordMax: skip the rest of the word.
        if (wordCut) *wordCut = true;
        while (after < end && !ReplyIsSpace(*after)) ++after;
    }
    // The word counts as one field ahead of the numbers, so "FW 1.23" returns 4.
    return 1 + ReplyScanVersionNumber(after, end, version);
}
