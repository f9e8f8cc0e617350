// One numbering of results for every subsystem: > 0 success (often a count),
// 0 nothing done or time-out, < 0 an error.
#pragma once

#include <cstdint>

using StatusCode = int32_t;

enum : StatusCode {
    ERR_FAILED = -1,
    ERR_NOT_PRESENT = -2,  // port not present (system error mapped)
    ERR_IN_USE = -5,       // port in use or access denied (system error mapped)
    ERR_NO_PORT_NAME = -6,
    ERR_ARGUMENT = -10,
    ERR_VALUE = -11,
    ERR_SETTING_REFUSED = -12,
    ERR_UNSUPPORTED = -13,
    ERR_NOT_LISTENING = -20,
    ERR_NO_ANSWER = -21,
    ERR_NOTHING_RECEIVED = -22,
    ERR_RADIO_MODULE = -23,
    ERR_LOGIN = -25,
    ERR_UNEXPECTED_REPLY = -30,
    ERR_EMPTY_ANSWER = -31,
    ERR_ECHO = -32,
    ERR_RELAY = -33,
    ERR_REFUSED = -34,
    ERR_PARTIAL = -35,
    ERR_NO_DEVICE_NAME = -36,
    ERR_IDENTITY = -37,
    ERR_CANCELLED = -40,
    ERR_NO_RADIO = -45,
    ERR_NAME_CONTROL = -50,
    ERR_NAME_CHARACTER = -51,
    ERR_NAME_RESERVED = -52,
    ERR_NAME_EMPTY = -53,
    ERR_NAME_LENGTH = -54,
    ERR_NAME_NON_ASCII = -56,
    ERR_NO_MEMORY = -60,
    ERR_DATA_MEMORY = -65,
    ERR_SENSOR_FIRMWARE = -66,
    ERR_LOADER_ACTIVE = -80,
    ERR_LOADER_WAITING = -81,
    ERR_NO_SENSOR_LOADER = -82,
    ERR_FIRMWARE_FILE = -100,
    ERR_BUILTIN_IMAGE = -101,
    ERR_SETTINGS_FILE_MISSING = -102,
    // Captured, but the settings file could not be written: the settings
    // are held in memory only.
    ERR_SETTINGS_FILE_WRITE = -103,
    ERR_SETTINGS_FILE_ACCESS = -105,
    ERR_SETTINGS_FILE_HANDLE = -106,
    ERR_LOADER_CONNECT = -110,
    ERR_NO_LOADER = -112,
    ERR_DEVICE_UNSUPPORTED = -120,
    ERR_WRONG_DEVICE = -121,
    ERR_BATTERY_LOW = -130,
};

// System errors the platform layer did not map to -2 or -5 come out as
// -1000 - errno, so they never collide with the codes above.
constexpr StatusCode kSystemErrorBase = -1000;
