// A data logger's clock, and the erase of its stored measurement data.
#pragma once

#include <cstdint>

#include "platform/vorn_status.h"
#include "protocol/solq5_protocol.h"

// Device time: signed seconds since 2000-01-01 00:00 local time.
constexpr int64_t kEpoch2000 = 946684800;

// set 1: a value other than 0 sets that time; a NULL pointer or 0 sets the
// computer's local time, written back through the pointer. set 0 reads.
// 1; ERR_FAILED (no clock; *value = -1); ERR_ARGUMENT (read without a
// pointer); ERR_UNEXPECTED_REPLY; or an exchange code when setting.
StatusCode DeviceTime(SOLQ5_Protocol* p, int32_t* value, int set);

// Erases the stored data after checking that the device still carries the
// name in settings.deviceName (an empty reference never matches).
// 1; ERR_IDENTITY; ERR_DATA_MEMORY (DataFlash failure or no answer);
// ERR_UNEXPECTED_REPLY; or an exchange code.
StatusCode EraseData(SOLQ5_Protocol* p);
