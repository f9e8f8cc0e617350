// Serial device stand-in: a POSIX tty behind an opaque handle. Every call
// returns 0 (or a count through an out parameter) on success and a mapped
// StatusCode on failure; the failure's text is in plat::LastError().
#pragma once

#include <cstdint>
#include <string>

#include "platform/vorn_status.h"

namespace plat {

using DeviceHandle = intptr_t;
constexpr DeviceHandle kNoDevice = -1;

// The folder that holds the device nodes: $VORN_DEV_ROOT, else "/dev".
std::string DevRoot();
// "<dev root>/NAME", or NAME itself when it starts with '/'.
std::string DevicePath(const char* name);

// Opens NAME exclusively (flock, plus TIOCEXCL as a best effort) without
// waiting for carrier. On failure *out is kNoDevice.
StatusCode SerialOpen(const char* name, DeviceHandle* out);
StatusCode SerialClose(DeviceHandle h);

// Opaque copy of a device's line settings.
struct LineSettings {
    alignas(8) unsigned char raw[128];
};
StatusCode SerialGetLine(DeviceHandle h, LineSettings* line);
StatusCode SerialSetLine(DeviceHandle h, const LineSettings& line);
// Raw 8N1, receiver on, modem status ignored, no hardware or software flow control.
void LineMakeRaw8N1(LineSettings* line);
// Fails (EINVAL) for a speed the device layer has no setting for, and for 0,
// which on a tty would hang up the line.
StatusCode LineSetSpeed(LineSettings* line, uint32_t baud);
uint32_t LineSpeed(const LineSettings& line);

// Best effort: a pseudo-terminal has no modem lines.
void SerialSetDtr(DeviceHandle h, bool on);
void SerialSetRts(DeviceHandle h, bool on);

// Returns at once with what is waiting; with nothing waiting, waits up to
// firstByteMs for the first byte. *got may be 0 (time-out). len 0 returns at once.
StatusCode SerialRead(DeviceHandle h, void* dst, uint32_t len, uint32_t* got, uint32_t firstByteMs = 100);
// Bounded by 10 ms per byte + 100 ms; *written may fall short when that runs out.
StatusCode SerialWrite(DeviceHandle h, const void* data, uint32_t len, uint32_t* written);
// Discards what the driver has received and not yet delivered.
StatusCode SerialPurgeInput(DeviceHandle h);

// Opens and closes NAME at once without touching its settings. Present when
// the open succeeds or fails as in use (-5).
bool ProbeDevice(const char* name);

}  // namespace plat
