// The settings of one data logger as the program knows them, and the mask
// that names them. Plain data: copied whole, stored as text, never as bytes.
#pragma once

#include <cstdint>

using SettingsMask = uint32_t;

enum : SettingsMask {
    SETTING_NAME = 0x1,
    SETTING_SERIAL = 0x2,
    SETTING_VERSION = 0x4,
    SETTING_TRAIT = 0x8,
    SETTING_INTERVAL = 0x10,
    SETTING_PORTS = 0x20,
    SETTING_PADC = 0x40,
    SETTING_DEVID = 0x80,
    SETTING_DATAPARAM = 0x100,
    SETTING_RMODE = 0x200,
    SETTING_RCH = 0x400,
    SETTING_RSCH = 0x800,
    SETTING_RVER = 0x1000,
    SETTING_DEPTHS = 0x2000,
    SETTING_SITE = 0x4000,
    SETTING_LATITUDE = 0x8000,
    SETTING_LONGITUDE = 0x10000,
    SETTING_TIMEZONE = 0x20000,
    SETTING_APN = 0x40000,
    SETTING_APNUSER = 0x80000,
    SETTING_APNPASSWD = 0x100000,
    SETTING_HOST = 0x200000,
    SETTING_AUTHKEY = 0x400000,
    SETTING_IPPORT = 0x800000,
    SETTING_REPORT = 0x1000000,
    SETTING_ADC30 = 0x2000000,
    SETTING_ADC15 = 0x4000000,
    SETTING_BUILD = 0x8000000,
};

// Every bit that names a setting.
constexpr SettingsMask kAllSettings = 0xFFFFFFF;

// Trait word bits (the logger's reported byte is stored inverted, with
// TRAIT_KNOWN added).
enum : int32_t {
    TRAIT_RADIO = 0x1,
    TRAIT_CELL_MODEM = 0x8,
    TRAIT_KNOWN = 0x4000,
};

// Text capacities include the NUL.
struct SettingsRecord {
    SettingsMask validMask = 0;
    uint32_t capabilities = 0;
    uint8_t modelCode = 0;
    char modelName[32] = {};
    uint8_t newFirmware = 0;
    char deviceId[9] = {};
    char deviceName[9] = {};
    char serialNumber[16] = {};
    char versionText[21] = {};
    int32_t version = 0;
    int32_t trait = 0;
    char vornBuild[17] = {};
    int32_t interval = 0;
    uint8_t ports[5] = {};
    uint8_t depths[5] = {};
    int32_t padc = 0;
    int32_t memorySize = 0;
    char site[26] = {};
    double latitude = 0.0;
    double longitude = 0.0;
    int32_t timeZone = 0;
    uint8_t adc30Slopes[5] = {};
    uint8_t adc30Offsets[5] = {};
    uint8_t adc15Slopes[5] = {};
    uint8_t adc15Offsets[5] = {};
    int32_t dataParameter = 0;
    int32_t reportMode = 0;
    uint32_t rmode = 0;
    int32_t rch = 0;
    int32_t rsch = 0;
    char rver[9] = {};
    char apn[36] = {};
    char apnUser[36] = {};
    char apnPassword[36] = {};
    char authKey[33] = {};
    char host[64] = {};
    int32_t ipPort = 0;
    // Settings whose last read kept a text cut to its field.
    SettingsMask cutMask = 0;
    // Settings whose last read the logger answered with no value at all.
    SettingsMask emptyMask = 0;
};
