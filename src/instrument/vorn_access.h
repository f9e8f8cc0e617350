// The instrument access code that the login sends. Kept here and nowhere
// else; it is never logged, shown or written to a file.
#pragma once

#include "platform/vorn_status.h"

constexpr const char* kDefaultAccessCode = "*7392";

// Takes a new code: an asterisk and four digits. 1, or -11 (kept as it was).
StatusCode VPSetAccessCode(const char* code);
// The code in use (the default until one is set).
const char* VPAccessCode();
