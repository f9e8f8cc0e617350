// Where each data logger setting lives in SettingsRecord and under which key
// the settings file carries it: the one table the writer, the kinds' readers
// and the comparisons of two copies go by. The settings store's own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "protocol/settings_record.h"

enum class LoggerFieldKind : uint8_t {
    Text,      // empty when its first character is 0
    Secret,    // a text, sealed in the file
    Number,    // an int32_t (rmode's uint32_t by its bits)
    Unsigned,  // an int32_t the file carries as an unsigned number
    Decimal,   // a double, with five decimals in the file
    Five,      // five numbers 0..255
    Adc,       // five slopes and five offsets, each under a key of its own
};

struct LoggerField {
    SettingsMask bit;
    const char* key;  // settings-file key; of an Adc, the start of both keys
    LoggerFieldKind kind;
    size_t offset, size;    // of the field in SettingsRecord
    size_t offset2, size2;  // an Adc's offsets; size2 0 for the others
};

// Every logger setting with a key, in the settings file's order.
const LoggerField* LoggerFields(size_t* count);
// The same in the order of their bits: the order comparisons list
// differences and settings are named in, which dialogs and log lines show.
const std::vector<const LoggerField*>& LoggerFieldsByBit();
// The setting of one bit; NULL for the bits without a key.
const LoggerField* LoggerFieldOf(SettingsMask bit);

// An Adc's two keys.
std::string SlopesKey(const LoggerField& f);
std::string OffsetsKey(const LoggerField& f);

unsigned char* LoggerFieldAt(SettingsRecord& r, size_t offset);
const unsigned char* LoggerFieldAt(const SettingsRecord& r, size_t offset);
char* LoggerText(SettingsRecord& r, const LoggerField& f);
const char* LoggerText(const SettingsRecord& r, const LoggerField& f);
int32_t* LoggerNumber(SettingsRecord& r, const LoggerField& f);
int32_t LoggerNumberValue(const SettingsRecord& r, const LoggerField& f);
double* LoggerDecimal(SettingsRecord& r, const LoggerField& f);
double LoggerDecimalValue(const SettingsRecord& r, const LoggerField& f);

// True when r holds a value for the setting: its bit in held, and for a
// text a non-empty one.
bool LoggerSettingHeld(const SettingsRecord& r, SettingsMask held, const LoggerField& f);
