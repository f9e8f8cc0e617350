// The settings store: the files in the data folder that carry each unit's
// captured settings across an interrupted update (text files of key="value"
// lines, written with CR LF line ends and read with LF alone too, in one of
// three families: data loggers, other instruments, the digital sensor), the
// copies kept beside them, and the folder's lock. What the operations and the
// window use of it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "instrument/vorn_instrument.h"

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
// The mask a capture asks for (a SettingsMask for loggers, an InstInfoMask
// for the other instruments); 0 for the digital sensor and for kinds that
// are not captured. version: the connected firmware's version number.
uint32_t VPCaptureMask(uint8_t kind, uint32_t version);
// True for the kinds that are captured and restored.
bool VPKindHasSettings(uint8_t kind);

// How much a set of settings holds, to compare two copies.
struct Holding {
    uint32_t bits = 0;
    int32_t eqn = 0, user = 0, cal = 0;
    bool empty() const { return bits == 0; }
    bool atLeast(const Holding& o) const {
        return (bits & o.bits) == o.bits && eqn >= o.eqn && user >= o.user && cal >= o.cal;
    }
};
Holding HoldingOf(const Vorn_protocol& vp, SettingsMask loggerMask);

// The file keys of the settings named by bits, joined by ", " (loggers and
// instruments; empty for the sensor).
std::string SettingNames(const Vorn_protocol& vp, uint32_t bits);

// An earlier settings file: the usual one, its ".prev" copy, or one kept
// aside beside them under a name that carries the serial number it holds.
enum class EarlierRole : uint8_t { Usual, Previous, Kept };

// A setting that a unit reports otherwise than its own kept file holds it.
// Values as text (the file's form); a record list by its counts (-1: not a
// list); a secret's values are never given.
struct SettingDifference {
    std::string key;
    std::string unit, file;
    int32_t unitCount = -1, fileCount = -1;
    bool secret = false;
    // A list: how many of its entries one side holds and the other does
    // not (the larger side's count), and the first of them by name (a
    // record's name, or a calibration entry's file key, "cal03").
    int32_t differing = 0;
    std::string firstDiffering{};
    bool operator==(const SettingDifference&) const = default;
};
struct EarlierSettingsFile {
    std::string path;
    EarlierRole role = EarlierRole::Usual;
    std::string serial;   // the serial number it holds; empty: none
    int64_t savedNs = 0;  // when it was written, ns since 1970
    int index = 1;        // which question of how many this is
    int count = 1;
    // A sensor's file: the address and type it holds (0: none), for it has
    // no serial number to be told apart by.
    char address = 0;
    uint8_t sensorType = 0;
    // Not empty: the file is the unit's own (its serial number), and these
    // are the values it holds otherwise than the unit reports them. Yes
    // writes every value of the file; No leaves the unit's and keeps it.
    std::vector<SettingDifference> differences{};
    // Besides Yes and No: Discard (the unit's own file, which then is set
    // aside for good), No to All (more questions follow; it ends them).
    bool offerDiscard = false;
    bool offerNoToAll = false;
};

// An answer to a question about an earlier file. Made from a bool too (Yes
// or No), for the callers that offer only those two.
struct EarlierAnswer {
    enum Kind : uint8_t { No, Yes, Discard, NoToAll };
    Kind kind = No;
    EarlierAnswer(bool yes = false) : kind(yes ? Yes : No) {}
    EarlierAnswer(Kind k) : kind(k) {}
};

// Kept settings a run did not write back to its unit, as the run's end
// tells them: whose they are (empty: no serial number), where the file lies
// now, and why: the unit's own file kept (No) or set aside for good
// (Discard) at the user's answer, or declined with every other file offered
// to a unit that cannot tell which is its own.
struct SettingsNotWrittenBack {
    enum Why : uint8_t { Kept, Discarded, Declined };
    std::string serial;
    std::string path;
    Why why = Kept;
    bool operator==(const SettingsNotWrittenBack&) const = default;
};

// The store's side of one capture, from the unit's earlier files to the
// file written. The data folder's lock is held from takeUnitsFiles until
// write ends (or this ends), never across serial traffic, and let go only
// for a question to the user.
class SettingsCaptureFiles {
public:
    // path: the settings file; choice (may be NULL): the run's record of
    // its files, started afresh here.
    SettingsCaptureFiles(const char* path, SettingsFileChoice* choice);
    ~SettingsCaptureFiles();
    SettingsCaptureFiles(const SettingsCaptureFiles&) = delete;
    SettingsCaptureFiles& operator=(const SettingsCaptureFiles&) = delete;

    // Locks the folder, reads the earlier files of the kind and chooses the
    // unit's own (asking where it must): their values go into vp where the
    // capture lacks them, or over the capture's where the user said so.
    // *captured: the mask to report. 1, or ERR_SETTINGS_FILE_ACCESS when
    // the lock could not be had (nothing of the folder read or changed).
    StatusCode takeUnitsFiles(Vorn_protocol* vp, uint32_t mask, uint32_t* captured);
    // Moves other units' files out of the way, keeps the unit's earlier file
    // as the ".prev" copy and writes vp's settings; then unlocks. 1, or
    // ERR_SETTINGS_FILE_WRITE (logged; choice told where and why).
    StatusCode write(Vorn_protocol* vp);

private:
    struct State;
    std::unique_ptr<State> s_;
};

// The restore's read when this run captured nothing: only the loader
// answered, so the unit cannot say who it is. The usual file alone (with its
// own ".prev") is taken as it always was; where other files lie beside it,
// each is asked about. Reads the chosen file into vp; *calibrationKey:
// whether it carries a sensor calibration key. 1 read, the code of the usual
// file's read (-102 when nothing was chosen), a reader's code, or
// ERR_SETTINGS_FILE_ACCESS when the folder's lock could not be had.
StatusCode ReadFileToRestore(Vorn_protocol* vp, const char* path, SettingsFileChoice* choice, bool* calibrationKey);

// A settings file a removal could not remove: its path (the lock file when
// the folder's lock was not had) and errno (EWOULDBLOCK: another window held
// the lock past the wait).
struct SettingsFileNotRemoved {
    std::string path;
    int error = 0;
    bool lock = false;
};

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

// The data folder's lock, as the window sees it.

// Told when a lock is found held and the wait for it begins (waiting true),
// and when that wait is over (false), so the window can say why it pauses.
// The wait itself pumps the window's messages; the end is told with the
// lock held, so it must dispatch none. Window thread only; empty: nobody
// is told.
struct SettingsLockWaitHook {
    void (*tell)(void* context, bool waiting) = nullptr;
    void* context = nullptr;
};
// Installs hook; returns the one it replaces.
SettingsLockWaitHook SetSettingsLockWaitHook(SettingsLockWaitHook hook);

// Why a lock was not had, as a sentence without its full stop: the
// system's text of the errno, or that the lock file is no regular file.
std::string LockErrorText(int error);
