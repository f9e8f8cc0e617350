// Whether a held image could start the instrument once it is written. The
// erase leaves every word blank but the loader's own window, so the reset
// vector has to lead to a word of the image's own data or into that window.
// No host, log or port: the update and the build-time image generator ask
// the same question.
#pragma once

#include <cstddef>
#include <cstdint>

#include "loader/bsl_ticore.h"

enum class ResetVectorFault : uint8_t {
    None,        // the image can start
    Erased,      // 0xFFFF
    OddAddress,  // no instruction starts there
    NoData,      // neither the image's data nor the loader's window
};

// text: the held text form ("@" and five address digits, then four-digit
// words), read up to length characters or its NUL; vectors[15] is the reset
// vector.
ResetVectorFault HeldImageResetFault(const char* text, size_t length, const uint32_t vectors[kVectorCount]);

// A few words for the generator's message.
const char* ResetVectorFaultText(ResetVectorFault fault);
