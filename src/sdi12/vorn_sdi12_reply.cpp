/*
 * Turns raw sensor answers into fields without sending anything. Each parser first limits the
 * length to the first NUL within len, then reads fixed positions or copies up to the line end.
 * Besides parsing, the code here matches model fields to type codes, tests whether a text can go
 * inside a command, and names sensor types.
 */
#include "sdi12/vorn_sdi12_reply.h"

#include <cstdio>
#include <cstring>

#include "sdi12/vorn_sdi12.h"

namespace {

// The C locale's white space, without depending on the current locale.
bool IsSpace(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }

// Example: "0OK\0xx" with len 6 gives 3; with no NUL in range, len itself.
size_t TextLength(const char* reply, size_t len) {
    if (!reply) return 0;
    const void* nul = std::memchr(reply, 0, len);
    return nul ? static_cast<size_t>(static_cast<const char*>(nul) - reply) : len;
}

// Copies reply[from, ...) up to the first line end, at most `max` chars.
void CopyLine(const char* reply, size_t len, size_t from, size_t max, char* out) {
    size_t n = 0;
    while (from + n < len && n < max && !IsLineEnd(reply[from + n])) ++n;
    if (n) std::memcpy(out, reply + from, n);
    out[n] = 0;
}

}  // namespace

SDIIdentity SDIParseIdentification(const char* reply, size_t len) {
    SDIIdentity id;
    len = TextLength(reply, len);
    if (len == 0) return id;
    id.address = reply[0];
    // Example: the 20-character reply "013VENDORxxMODELx123" gives the identification from
    // position 3 and version 123; a non-digit at 18 keeps only the digit before it.
    if (len > 3) CopyLine(reply, len, 3, kSDIIdentificationMax, id.identification);
    if (len >= 20) {
        for (size_t i = 17; i < 20 && reply[i] >= '0' && reply[i] <= '9'; ++i)
            id.version = id.version * 10 + static_cast<uint32_t>(reply[i] - '0');
    }
    return id;
}

uint8_t SDIParseType(const char* reply, size_t len) {
    len = TextLength(reply, len);
    size_t pos = 1;
    // Example: "0 y" and "0y" both give 'y'; "0  " leaves a space at position 2 and gives 0.
    if (pos < len && IsSpace(static_cast<unsigned char>(reply[pos]))) ++pos;
    if (pos >= len) return 0;
    unsigned char c = static_cast<unsigned char>(reply[pos]);
    // 0x7F is a listed type code, so only the lower control range is empty.
    if (c < 0x20 || c == ' ') return 0;
    return c;
}

uint8_t SDITypeFromIdentification(const char* identification) {
    if (!identification) return 0;
    if (std::strstr(identification, "8RA   ")) return 'z';
    if (std::strstr(identification, "QX-RB ")) return '}';
    if (std::strstr(identification, "QX-RA ")) return 0x7F;
    return 0;
}

void SDIParseCalibration(const char* reply, size_t len, char* out) {
    len = TextLength(reply, len);
    out[0] = 0;
    if (len <= 1) return;
    size_t from = 1;
    // Cut at the line end before skipping, so that an empty answer ("0\r\n")
    // stays empty instead of leaving its line feed behind.
    if (!IsLineEnd(reply[from]) && IsSpace(static_cast<unsigned char>(reply[from]))) ++from;
    CopyLine(reply, len, from, kSDICalibrationMax, out);
}

bool SDIReplyHolds(const char* reply, size_t len, const char* word) {
    len = TextLength(reply, len);
    size_t w = word ? std::strlen(word) : 0;
    // An empty or NULL word never matches.
    if (w == 0 || w > len) return false;
    for (size_t i = 0; i + w <= len; ++i)
        if (std::memcmp(reply + i, word, w) == 0) return true;
    return false;
}

bool SDITextSendable(const char* text) {
    if (!text) return false;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p)
        if (*p == '!' || *p < 0x20 || *p == 0x7F) return false;
    return true;
}

bool SDIIsAddress(int c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

void SDISensorName(uint8_t type, char* out) {
    if (!out) return;
    const char* name = nullptr;
    switch (type) {
        case 'u': name = "V7 Drain Gauge"; break;
        case 'v': name = "JP5 Sensor"; break;
        case 'w': name = "JN5 Sensor"; break;
        case 'x': name = "8RB Sensor"; break;
        case 'y': name = "TWH-6 Sensor"; break;
        case 'z': name = "8RA Sensor"; break;
        case '|':
        case '~':
        case 0x7F: name = "SOLQ5-RA Sensor"; break;
        case '}': name = "QX-RB Sensor"; break;
        default: break;
    }
    // The name goes through a zeroed local buffer, so out always gets exactly kSDINameSize bytes,
    // zero-filled after the name; type 200 gives "Unknown Sensor (type 200)".
    char text[kSDINameSize] = {};
    if (name)
        std::snprintf(text, sizeof text, "%s", name);
    else
        std::snprintf(text, sizeof text, "Unknown Sensor (type %u)", static_cast<unsigned>(type));
    std::memcpy(out, text, kSDINameSize);
}
