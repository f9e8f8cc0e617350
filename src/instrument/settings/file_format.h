// The settings file's own format: its names beside the usual path, its
// text of key="value" lines (written with CR LF line ends, read with LF
// alone too) in one of three families (data loggers, other instruments, the
// digital sensor), the family readers and writers, and the key look-ups:
// what the store and the operations read and write by, and what its tests,
// fuzz and bench reach.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "instrument/vorn_instrument.h"

// The first line of every settings file.
constexpr const char* kSettingsFileHeader = "***** Auto-Generated Settings File -- DO NOT EDIT *****";
// Larger files are no settings file of ours and are not read.
constexpr long kSettingsFileMax = 1L << 20;
// Suffix of the copy of an earlier settings file that a capture keeps.
constexpr const char* kPreviousSuffix = ".prev";
// Name a settings file has for the moment between being written and being
// renamed into place.
constexpr const char* kTempSuffix = ".tmp";

enum class SettingsFamily { None, Logger, Instrument, Sensor };

// The family whose keys the connected kind writes and reads; None for the
// kinds without settings (0, 1, 5 and any kind outside the table).
SettingsFamily SettingsFamilyOf(uint8_t kind);
// The type text a file must hold for the kind ("Qr50", "OS4", ...); NULL
// when the kind has no family.
const char* SettingsFileType(uint8_t kind);

// The file keys of the settings named by bits, joined by ", " (loggers and
// instruments; empty for the sensor).
std::string SettingNames(const Vorn_protocol& vp, uint32_t bits);

// The name a settings file of serial ("" unknown) is kept under beside path:
// "<folder>/<name> SN <serial>.settings.txt" (k > 1 adds " (k)" before the
// ending). The serial number is written so that no character of it can
// leave the folder or end the name: letters, digits and '-' as they are,
// every other byte as "_" and two hex digits; at most 32 bytes of it count.
std::string KeptSettingsFilePath(const char* path, const std::string& serial, int k = 1);

// 1 written; -10 path NULL or empty; a system error code when the file
// cannot be created or renamed into place; -1 a write failed (the old file,
// if any, is left as it was). The file is created readable by its owner
// only, written under a temporary name, flushed and renamed over the old.
StatusCode WriteInfoFile(Vorn_protocol* vp, const char* path);
// Family writers, after the header: 1, or -1 when a line cannot be written.
StatusCode WriteLoggerInfo(Vorn_protocol* vp, FILE* file);
StatusCode WriteInstrumentInfo(Vorn_protocol* vp, FILE* file);
StatusCode WriteSensorInfo(Vorn_protocol* vp, FILE* file);

// 1 read; -10 path NULL or empty; -102 missing (a link to nothing
// included); -105 access denied; -106 not a regular file (a link to one
// included); another system error code; -60 no memory; -13 the connected
// kind has no family; -30 not a file of the connected kind (or larger than
// kSettingsFileMax).
StatusCode ReadInfoFile(Vorn_protocol* vp, const char* path);
// Family readers on the whole file text: 1, or -30 when the type is missing.
StatusCode ReadLoggerInfo(Vorn_protocol* vp, const char* text);
StatusCode ReadInstrumentInfo(Vorn_protocol* vp, const char* text);
StatusCode ReadSensorInfo(Vorn_protocol* vp, const char* text);
// The family reader of the connected kind on a whole file text; -13 for a
// kind without a family.
StatusCode ReadSettingsFamily(Vorn_protocol* vp, const char* text);
// The instrument settings whose keys the reader takes for a kind.
InstInfoMask InstrumentFileKeys(uint8_t kind);

// Replaces the set with the records of recordKind under the keys eqn00...
// or user00... 1, 0 none in the file, -11 bad recordKind, -60 no memory.
StatusCode GetRecords_File(Vorn_protocol* vp, RecordSet* set, int recordKind, const char* text);

// Key look-ups. A key counts only at the start of a line (after CR LF or LF,
// or at the start of the text) and followed by ="; the value ends at the next
// '"' or the end of the text.
// A value holding a control character is never taken.
// dst is emptied first; true when a non-empty value was copied (cut to
// size - 1 characters).
bool GetInfoString(const char* text, const char* key, char* dst, unsigned size);
// True only when a decimal number in range was parsed (C locale); *out is
// left as it was otherwise.
bool GetInfoLong(const char* text, const char* key, int32_t* out);
bool GetInfoDouble(const char* text, const char* key, double* out);

// Copies an existing settings file to path + ".prev" (readable by its owner
// only). 1 copied, 0 no file there, or a negative code (a link, not a
// regular file, larger than kSettingsFileMax).
StatusCode KeepPreviousSettingsFile(const char* path);
// Writes text as the whole file at path, as WriteInfoFile does; savedNs
// above 0 gives it that modification time (ns since 1970).
StatusCode WriteSettingsText(const char* path, const std::string& text, int64_t savedNs = 0);
// The whole text of a settings file: only a regular file of at most
// kSettingsFileMax, opened non-blocking and, with noFollow, never through a
// link. Codes as ReadInfoFile's open (-102, -105, -106, a system code), -30
// for a file that is too large. The text ends at a NUL byte, as the readers
// do; *heldNul (may be NULL) tells whether the file held one.
StatusCode ReadSettingsText(const char* path, bool noFollow, std::string* text, bool* heldNul = nullptr);
