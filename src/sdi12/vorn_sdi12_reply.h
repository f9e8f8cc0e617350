// Pure parsing of sensor replies. Each takes the reply as it arrived: at
// most `len` bytes, ended early by a NUL. Nothing here reads past `len`.
#pragma once

#include <cstddef>
#include <cstdint>

struct SDIIdentity {
    char address = 0;
    char identification[37] = {};  // from position 3, cut at the line end
    uint32_t version = 0;          // the digits at positions 17 to 19
};

// The "?I!" reply: address, two version digits, vendor (8), model (6),
// sensor version (3), optional text, CR LF.
SDIIdentity SDIParseIdentification(const char* reply, size_t len);

// The "?X8!" reply: the character after the address, one white-space
// character skipped. 0 when that leaves white space, a control character
// or nothing: such an answer names no type.
uint8_t SDIParseType(const char* reply, size_t len);

// The type a model field in the identification text stands for, 0 if none.
uint8_t SDITypeFromIdentification(const char* identification);

// The "?X4!" / "?Xa!" reply: the text behind the address, one white-space
// character skipped, cut at the line end, at most 128 characters. `out`
// holds 129 characters and is always terminated.
void SDIParseCalibration(const char* reply, size_t len, char* out);

// Whether `word` occurs in the reply before its end or a NUL.
bool SDIReplyHolds(const char* reply, size_t len, const char* word);

// Whether a text can go inside an SDI-12 command: no '!' (it would end the
// command) and no control character.
bool SDITextSendable(const char* text);
// Whether c is an SDI-12 address: a digit or a letter.
bool SDIIsAddress(int c);
