/*
 * Keeps one access code in a static buffer that only a checked setter fills; the getter falls back
 * to the default while it is empty.
 */
#include "instrument/vorn_access.h"

#include <cstring>

namespace {

char g_accessCode[6] = {};  // empty: the default is in use

}  // namespace

StatusCode VPSetAccessCode(const char* code) {
    if (!code || std::strlen(code) != 5 || code[0] != '*') return ERR_VALUE;
    for (int i = 1; i < 5; ++i)
        if (code[i] < '0' || code[i] > '9') return ERR_VALUE;
    // The six bytes include the terminator, which the length check guarantees is there.
    std::memcpy(g_accessCode, code, 6);
    return 1;
}

const char* VPAccessCode() { return g_accessCode[0] ? g_accessCode : kDefaultAccessCode; }
