// The data loggers' get/set commands: one setting each, read into or
// written from its field of a SettingsRecord over a connected SOLQ5_Protocol.
// set 1 writes, any other value reads. Results: 1 done; ERR_FAILED the gate
// refused (nothing sent); ERR_VALUE a value that cannot be sent (nothing
// sent); ERR_UNEXPECTED_REPLY / ERR_EMPTY_ANSWER no confirmation or value;
// otherwise the exchange's code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/vorn_status.h"
#include "protocol/solq5_protocol.h"

// Text reads take an optional `cut`: set true when the logger's value was
// longer than its field and only its start was kept (also logged at level 1).

StatusCode NameCommand(SOLQ5_Protocol* p, char* deviceName, int set, bool* cut = nullptr);
StatusCode DeviceIDCommand(SOLQ5_Protocol* p, char* deviceId, int set, bool* cut = nullptr);
StatusCode ReportCommand(SOLQ5_Protocol* p, int32_t* reportMode, int set);
StatusCode DepthCommand(SOLQ5_Protocol* p, uint8_t* depths, int set);
StatusCode SiteCommand(SOLQ5_Protocol* p, char* site, int set, bool* cut = nullptr);
StatusCode LatitudeCommand(SOLQ5_Protocol* p, double* latitude, int set);
StatusCode LongitudeCommand(SOLQ5_Protocol* p, double* longitude, int set);
// A value of -2 to write stands for the computer's zone (quarter hours east of UTC).
StatusCode TimeZoneCommand(SOLQ5_Protocol* p, int32_t* timeZone, int set);
StatusCode SNCommand(SOLQ5_Protocol* p, char* serialNumber, int set, bool* cut = nullptr);
StatusCode WakeCommand(SOLQ5_Protocol* p, int32_t* interval, int set);
StatusCode PADCCommand(SOLQ5_Protocol* p, int32_t* padc, int set);
StatusCode PortsCommand(SOLQ5_Protocol* p, uint8_t* ports, int set);
// Read may also answer 0: the radio probe of the trait emulation failed.
StatusCode TraitCommand(SOLQ5_Protocol* p, int32_t* trait, int set);
StatusCode RmodeCommand(SOLQ5_Protocol* p, uint32_t* rmode, int set);
StatusCode DataParameterCommand(SOLQ5_Protocol* p, int32_t* dataParameter, int set);
StatusCode VornBuildCommand(SOLQ5_Protocol* p, char* vornBuild, int set, bool* cut = nullptr);
// calibration 1: "-adc30", 2: "-adc15"; slopes and offsets hold five bytes each.
StatusCode ADCcalCommand(SOLQ5_Protocol* p, int calibration, uint8_t* slopes, uint8_t* offsets, int set);
StatusCode APNCommand(SOLQ5_Protocol* p, char* apn, int set, bool* cut = nullptr);
StatusCode APNUserCommand(SOLQ5_Protocol* p, char* apnUser, int set, bool* cut = nullptr);
StatusCode APNPasswdCommand(SOLQ5_Protocol* p, char* apnPassword, int set, bool* cut = nullptr);
StatusCode AuthKeyCommand(SOLQ5_Protocol* p, char* authKey, int set, bool* cut = nullptr);
StatusCode HostCommand(SOLQ5_Protocol* p, char* host, int set, bool* cut = nullptr);
StatusCode IPPortCommand(SOLQ5_Protocol* p, int32_t* ipPort, int set);

// Stands in for a password or key in every log line.
inline constexpr const char kHiddenValue[] = "********";

// --- Reply rules, pure and bounded (also driven by the fuzz target) ---
// reply/len: the text DeviceCommand copied; received: the bytes it reported
// (more than len when the reply was cut). Each returns 1, ERR_UNEXPECTED_REPLY
// or ERR_EMPTY_ANSWER as its rule says; dst holds maxChars + 1.

// "text n": white space skipped, '>' there is -31, then up to the next CR.
// Copying nothing empties dst; '>' leaves it as it was.
StatusCode LoggerReadText(const char* reply, size_t len, uint32_t received, char* dst, size_t maxChars, bool* cut);
// "line n": from after the first CR (the start when none) up to the next CR.
StatusCode LoggerReadLine(const char* reply, size_t len, uint32_t received, char* dst, size_t maxChars, bool* cut);
// "word 8": after the first CR, the first run of non-space characters; dst
// is left as it was when there is none.
StatusCode LoggerReadWord(const char* reply, size_t len, uint32_t received, char* dst, size_t maxChars, bool* cut);
// "int" (afterCR 0) and "int after CR" (afterCR 1): one int32.
StatusCode LoggerReadInt(const char* reply, size_t len, int afterCR, int32_t* out);
// "real": one finite decimal number; none is -31.
StatusCode LoggerReadReal(const char* reply, size_t len, double* out);
// Up to maxCount unsigned decimal numbers from the start, as "%u" takes
// them (a negative number wraps, a huge one saturates). Returns the count.
int LoggerReadUnsigned(const char* reply, size_t len, uint32_t* values, int maxCount);
// A value read into a byte field: 256 or more (every negative value too) is 255.
inline uint8_t LoggerByteOf(uint32_t v) { return v > 255 ? 255 : static_cast<uint8_t>(v); }

// One "get -adc" reply against the calibration arrays: pairs is 1 or 5;
// only the pairs read are stored and checked. Returns 1 valid, ERR_FAILED
// (a 0 or 255 value, or the check differs), ERR_UNEXPECTED_REPLY (count
// other than 2 * pairs + 1; arrays untouched). *count and *check get the
// count of numbers and the check as read.
StatusCode LoggerReadADC(const char* reply, size_t len, int pairs, uint8_t* slopes, uint8_t* offsets, int* count,
                         uint32_t* check);

// "%+.5f" without the locale: sign, digits, point, five decimals.
std::string LoggerFormatDegrees(double v);
// A text value that could end or start a command on the logger: a byte
// below 0x20, or 0x7F, within the first maxChars characters.
bool LoggerHasControl(const char* s, size_t maxChars);
