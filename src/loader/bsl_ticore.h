// TI-TXT to held-text conversion without any host, log or port, so the
// build-time image generator and the loader host share one reader.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/vorn_status.h"

constexpr uint32_t kVectorCount = 16;
constexpr uint32_t kVectorBase = 0xFFE0;
constexpr uint32_t kLoaderWindowStart = 0xFA00;  // loader's own flash up to 0xFFFF
constexpr uint32_t kSkipEnd = 0xFDFF;            // sections from here on are data again
constexpr uint32_t kWindowResume = 0xFE00;       // a range cut at the window goes on here
constexpr uint32_t kAddress16Limit = 0x10000;
constexpr uint32_t kAddress20Limit = 0x100000;
// A firmware file is never larger than this: the whole 20-bit space written
// as "XX " per byte, with headers, stays below it.
constexpr uint64_t kTIFileMaxBytes = uint64_t(4) << 20;

// Output window of a held text under construction. Writes never pass limit.
struct HeldTextWriter {
    char* cursor = nullptr;
    char* limit = nullptr;  // one past the last usable byte (room for the NUL included)
};

// Output characters a TI-TXT text can produce at most, terminator included.
size_t HeldTextBound(const char* text, size_t len);

// One data section: "@%05X" and the digits of [data, end) as high-byte-first
// words, padded with 'F'. Leaves the text terminated, cursor on the NUL.
// 1, or ERR_NO_MEMORY when the writer has no room (a sized writer never hits it).
StatusCode ConvertTISection(HeldTextWriter* out, uint32_t address, const char* data, const char* end);

// Words of [data, end) into vectors from index (address - 0xFFE0) / 2. 1, or
// ERR_FIRMWARE_FILE for leftover digits or words past the table.
StatusCode ReadTIVectors(uint32_t vectors[kVectorCount], uint32_t address, const char* data, const char* end);

// Where a damaged character was found.
enum class TIDamage : uint8_t {
    None,
    Data,     // a section's data lines
    Header,   // a header line: no address, or more than white space after it
    Address,  // a header's address runs past 0xFFFFF at this digit
};

struct TIWalkResult {
    bool sawVectors = false;
    bool sawResetVector = false;  // the word at 0xFFFE was given
    uint64_t dataDigits = 0;      // digits of data sections (headers excluded)
    const char* reason = "";      // why the text was refused, for the log
    uint64_t badLine = 0;         // a damaged line (from 1), 0: none
    unsigned char badChar = 0;    // and the character found there
    TIDamage damage = TIDamage::None;
};

// The walk's refusal for a log line or a message: its reason, and for a
// damaged section or header the line and the character (as it is when
// printable, else as its code).
void TIRefusalText(const TIWalkResult& result, char* out, size_t cap);

// Walks the sections of a TI-TXT text that start before its first "q".
// A section is classed by its start address: one that starts in 0xFA00 up
// to 0xFDFF is left out whole. A range from below runs on without its part
// from 0xFA00 up to 0xFE00; its vector words and the flash above them are
// taken as sections of their own would be, so no cut begins on an odd
// address. A byte that the text gives twice, a vector section on an odd
// address, no reset vector, no data at all, a section whose data lines
// hold anything but hexadecimal digits and white space, or a header line
// that is not "@", one or more hexadecimal digits (up to 0xFFFFF; leading
// zeros do not count) and only spaces, tabs and CRs up to its LF refuse the
// text. address20 == false refuses data at or above 0x10000. The caller has
// already checked the leading "@" and the "q". 1 or a negative code
// (result->reason says why).
StatusCode WalkTIText(const char* text, size_t len, bool address20, HeldTextWriter* out, uint32_t vectors[kVectorCount],
                      TIWalkResult* result);

inline bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }
inline uint32_t HexValue(char c) {
    if (c >= '0' && c <= '9') return uint32_t(c - '0');
    if (c >= 'a' && c <= 'f') return uint32_t(c - 'a' + 10);
    return uint32_t(c - 'A' + 10);
}
// Characters a section's data lines may hold: hexadecimal digits and white
// space. Anything else means the file was damaged, and skipping it would
// shift every later byte by half a byte.
inline bool TIDataChar(char c) { return IsHexDigit(c) || c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Firmware file names such as "OS4 2-02.txt": the name part of the path
// (after the last '\' or '/'), at most 64 characters, cut at its first ".txt".
void FirmwareNameFromPath(const char* path, char name[65]);
// Upper-cased text up to the first ' ', '-' or '_'; false when longer than 31.
bool FirmwareKindPrefix(const char* name, char prefix[32]);
// Digits after the first ' ' or '-', at most nine of them so the value fits.
int32_t FirmwareVersionFromName(const char* name);
// The last '-' between two digits (not the first character) becomes '.'.
void FirmwareNameDotted(char name[65]);
