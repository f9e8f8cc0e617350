// System error numbers mapped onto the program's numbering, plus the text of
// the last failure so log lines can say what the system reported.
#pragma once

#include <cerrno>
#include <string>

#include "platform/vorn_status.h"

namespace plat {

// ENOENT, ENODEV, ENXIO -> -2; EBUSY, EWOULDBLOCK, EACCES, EPERM -> -5;
// anything else -> kSystemErrorBase - err.
StatusCode MapSystemError(int err);

struct SystemError {
    int number = 0;      // the system's own number (errno)
    char text[96] = {};  // its description
};

// An error number as it stands (no mapping); 0 counts as EIO.
inline StatusCode SystemCode(int err) { return kSystemErrorBase - (err ? err : EIO); }

// The system's description of an error number ("Unknown error" when it
// has none).
std::string ErrorText(int err);

// Last failure recorded by a platform call on this thread.
const SystemError& LastError();

// Records err as the last failure and returns its mapped code.
StatusCode RecordSystemError(int err);

}  // namespace plat
