#include "loader/bsl_image_check.h"

namespace {

bool IsF(char c) { return c == 'F' || c == 'f'; }

// Whether address lies in the bytes that one of the held text's sections
// writes.
bool InHeldData(const char* text, size_t length, uint32_t address) {
    size_t i = 0;
    while (i < length && text[i] != '\0') {
        if (text[i] != '@') {
            ++i;
            continue;
        }
        uint32_t start = 0;
        size_t k = 1;
        for (; k <= 5 && i + k < length && IsHexDigit(text[i + k]); ++k) start = (start << 4) | HexValue(text[i + k]);
        i += k;
        if (k <= 5) continue;  // no header of five digits
        const size_t data = i;
        while (i < length && text[i] != '\0' && text[i] != '@') ++i;
        const size_t words = (i - data) / 4;
        if (words == 0) continue;
        uint64_t end = uint64_t(start) + 2 * uint64_t(words);
        // A last high byte of 0xFF may be the padding of an odd digit
        // count; either way it programs nothing, so no code starts there.
        const char* last = text + data + 4 * (words - 1);
        if (IsF(last[0]) && IsF(last[1])) --end;
        if (address >= start && address < end) return true;
    }
    return false;
}

}  // namespace

ResetVectorFault HeldImageResetFault(const char* text, size_t length, const uint32_t vectors[kVectorCount]) {
    const uint32_t reset = vectors[kVectorCount - 1];
    if (reset == 0xFFFF) return ResetVectorFault::Erased;
    if (reset % 2 != 0) return ResetVectorFault::OddAddress;
    // The loader's window is never erased.
    if (reset >= kLoaderWindowStart && reset < kWindowResume) return ResetVectorFault::None;
    if (text != nullptr && InHeldData(text, length, reset)) return ResetVectorFault::None;
    return ResetVectorFault::NoData;
}

const char* ResetVectorFaultText(ResetVectorFault fault) {
    switch (fault) {
        case ResetVectorFault::None: return "reset vector leads into the image";
        case ResetVectorFault::Erased: return "reset vector 0xFFFF (erased)";
        case ResetVectorFault::OddAddress: return "reset vector on an odd address";
        case ResetVectorFault::NoData: return "reset vector points at no data of the image";
    }
    return "reset vector";
}
