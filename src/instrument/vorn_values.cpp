/*
 * Parses instrument replies to value queries into text and 32-bit integers, and checks outgoing
 * values for control bytes. ParseValueText and ReplyValueEmpty locate the value through ValueLine,
 * which skips only a leading CR and then a leading LF. ParseValueLong instead starts after the
 * first CR found anywhere and passes the rest to ParseLeadingInt32. No function here keeps state.
 */
#include "instrument/vorn_values.h"

#include <cstring>

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// Where a reply's value line begins: after its first CR LF.
const char* ValueLine(const char* reply) {
    const char* p = reply;
    if (*p == '\r') ++p;
    if (*p == '\n') ++p;
    return p;
}

}  // namespace

StatusCode ParseValueText(const char* reply, char* value, int32_t capacity, bool* leadingPrompt) {
    if (leadingPrompt) *leadingPrompt = false;
    // With capacity 0 nothing is copied, value becomes "" and the result is -30.
    if (!reply || !value || capacity < 0) return ERR_UNEXPECTED_REPLY;
    if (std::strstr(reply, "Error")) return ERR_UNEXPECTED_REPLY;
    const char* p = ValueLine(reply);
    int32_t n = 0;
    // For example, "\r\n12.5\r\n>" gives "12.5" and returns 1, while "\r\n>" gives ">" and sets
    // the prompt flag.
    while (n < capacity && p[n] != '\0' && p[n] != '\r') {
        value[n] = p[n];
        ++n;
    }
    value[n] = '\0';
    if (value[0] == '>') {
        if (leadingPrompt) *leadingPrompt = true;
        return ERR_UNEXPECTED_REPLY;
    }
    if (n == 0) return ERR_UNEXPECTED_REPLY;
    return 1;
}

bool ReplyValueEmpty(const char* reply) {
    if (!reply || std::strstr(reply, "Error")) return false;
    const char* p = ValueLine(reply);
    while (*p == ' ' || *p == '\t') ++p;
    return *p == '\r' || *p == '\0';
}

bool ParseLeadingInt32(const char* text, int32_t* value) {
    if (!text || !value) return false;
    const char* p = text;
    while (IsBlank(*p)) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = (*p == '-');
        ++p;
    }
    if (*p < '0' || *p > '9') return false;
    int64_t v = 0;
    constexpr int64_t kLimit = int64_t{INT32_MAX} + 1;  // magnitude of INT32_MIN
    while (*p >= '0' && *p <= '9') {
        v = v * 10 + (*p - '0');
        // The limit is checked after every digit, so v stays under about ten times kLimit and
        // never overflows int64. "-2147483648" reaches exactly kLimit and passes, but "2147483648"
        // is rejected below.
        if (v > kLimit) return false;
        ++p;
    }
    if (negative) v = -v;
    if (v < INT32_MIN || v > INT32_MAX) return false;
    *value = static_cast<int32_t>(v);
    return true;
}

bool ParseValueLong(const char* reply, int32_t* value) {
    if (!reply) return false;
    const char* cr = std::strchr(reply, '\r');
    const char* p = cr ? cr + 1 : reply;
    if (*p == '\n') ++p;
    return ParseLeadingInt32(p, value);
}

bool HasControlChar(const char* text) {
    if (!text) return false;
    for (const auto* p = reinterpret_cast<const unsigned char*>(text); *p; ++p)
        if (*p < 0x20 || *p == 0x7F) return true;
    return false;
}
