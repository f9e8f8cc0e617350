// Reply parsers of the value queries, kept free of the link so they can be
// tested on their own. Every parser stops at the terminator; numbers are
// parsed in a wide type with range checks and never through the locale.
#pragma once

#include <cstdint>

#include "platform/vorn_status.h"

// Text value of a "get" reply: skips one CR then one LF and copies up to the
// next CR, at most capacity characters (value holds capacity + 1).
// 1 read; -30 the reply holds "Error", the value is empty or begins with the
// prompt (then *leadingPrompt is set; value keeps the copy).
StatusCode ParseValueText(const char* reply, char* value, int32_t capacity, bool* leadingPrompt);

// Number of a "get" reply: starts after the first CR (the start when there
// is none), one LF skipped, blanks allowed; must fit 32 bits.
bool ParseValueLong(const char* reply, int32_t* value);
// The reply holds no value at all: its value line is empty, and it is no
// refusal ("Error").
bool ReplyValueEmpty(const char* reply);

// Decimal integer at the start of text after white space (space, TAB, CR,
// LF, VT, FF), optional sign; false when no digit or out of 32-bit range.
bool ParseLeadingInt32(const char* text, int32_t* value);

// True when text holds a byte below 0x20 or DEL: such a value would end the
// command early and send the rest as further commands.
bool HasControlChar(const char* text);
