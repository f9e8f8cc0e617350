// The firmware image compiled into the program. Its source is generated at
// build time from a TI-TXT file (tools/vorn_imagegen, cmake/VornImage.cmake).
#pragma once

#include <cstdint>

struct BuiltInImage {
    char name[12];         // NUL-padded
    uint32_t vectors[16];  // words for 0xFFE0, 0xFFE2, ... 0xFFFE
    const char* text;      // held text form, NUL-terminated
};

// What the damage test expects of this build's image, and where it came from.
struct BuiltInImageFacts {
    uint32_t length;  // characters of text
    int32_t sum;      // sum of those characters as signed bytes
    uint8_t kind;     // instrument kind the image is for
    int32_t version;  // from the image file's name
    uint8_t standIn;  // 1: the repository's stand-in, not instrument firmware
};

extern const BuiltInImage kBuiltInImage;
extern const BuiltInImageFacts kBuiltInImageFacts;
