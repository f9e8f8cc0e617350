// The serial-port record and its operations. Every device exchange of the
// program ends here; every pause goes through VSDelay.
#pragma once

#include <cstdint>

#include "platform/vorn_status.h"
#include "serial/vorn_log.h"

// Opaque port handle from the platform layer; kClosedPort when closed.
using PortHandle = intptr_t;
constexpr PortHandle kClosedPort = -1;

constexpr uint32_t kReadBufferSize = 2048;
constexpr uint32_t kPortNameMax = 64;

// Plain record, base of the command protocol and of the loader host.
// A value-initialised record is closed.
struct VornSerial {
    VornLog* log = nullptr;
    PortHandle handle = kClosedPort;
    uint32_t baud = 0;
    char portName[68] = {};
    char* gReadBuffer = nullptr;  // kReadBufferSize bytes, NUL-terminated text
    uint8_t replyComplete = 0;
    uint8_t ownsBuffer = 0;
};

StatusCode VSOpen(VornSerial* rec, const char* portName, uint32_t baud);
StatusCode VSClose(VornSerial* rec);
StatusCode VSRead(VornSerial* rec, void* dst, uint32_t len, uint32_t* got);
StatusCode VSWrite(VornSerial* rec, const void* data, uint32_t len, uint32_t* written);
StatusCode VSPurge(VornSerial* rec, int mode);
StatusCode VSWait(VornSerial* rec, uint32_t msTimeout, char ch);
StatusCode VSHostBaud(VornSerial* rec, uint32_t baud);
void VSDelay(uint32_t ms);
uint32_t VSMilliseconds();
int32_t VSUtcOffset();
// The same offset at calendar time t (seconds since 1970).
int32_t VSUtcOffsetAt(int64_t t);
