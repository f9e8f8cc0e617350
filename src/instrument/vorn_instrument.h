// The instrument operations object: one for the whole program run. Owns the
// command-protocol connection and the digital-sensor link on it, and holds
// what was captured from the connected instrument between the settings save
// before a firmware update and the restore after it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "instrument/vorn_inst_types.h"
#include "instrument/vorn_records.h"
#include "platform/vorn_status.h"
#include "protocol/kind_catalogue.h"
#include "protocol/settings_record.h"
#include "protocol/solq5_protocol.h"
#include "serial/vorn_log.h"

class VornSDI12;

// The log tag of the instrument operations and of the settings store they
// keep the settings in.
inline constexpr const char* kOperationsTag = "Vorn_protocol";
// The store's record of one run's settings files, which the run's files
// object (instrument/run_settings_files.h) holds and passes in.
struct SettingsFileChoice;

class Vorn_protocol {
public:
    explicit Vorn_protocol(VornLog* log);
    ~Vorn_protocol();
    Vorn_protocol(const Vorn_protocol&) = delete;
    Vorn_protocol& operator=(const Vorn_protocol&) = delete;

    SOLQ5_Protocol* protocol = nullptr;  // owned
    VornSDI12* sensorLink = nullptr;     // owned, talks through protocol
    SettingsRecord loggerSettings{};
    InstrumentSettings instSettings{};
    uint8_t kind = KIND_UNKNOWN;  // InstrumentKind, set by VPConnect
    DeviceTypeRecord deviceType{};
    uint8_t settingsCaptured = 0;
    RecordSet userRecords{0, nullptr};
    RecordSet eqnRecords{0, nullptr};
    VornLog* log = nullptr;
    uint32_t savedMask = 0;  // SettingsMask for loggers, InstInfoMask otherwise
    // Names of the settings the last capture could not keep whole (cut to
    // their field, left out of the file, holding what a restore refuses, or
    // a secret that could not be sealed), ", "-separated; empty when
    // everything was kept. Names only, never a value.
    std::string notKept;
    // Those of notKept that are secrets that could not be sealed: held in
    // memory for this run only, so written back when the run completes.
    std::string notSealed;
    // The settings the last capture asked for that the unit answered with
    // no value (an empty text or list): reported, only empty, unlike a
    // value whose query failed. SettingsMask for loggers, InstInfoMask
    // otherwise.
    uint32_t reportedEmpty = 0;
};

// Adds a setting's name to notKept (once).
void NoteNotKept(Vorn_protocol* vp, const char* name);
// Adds a secret's name to notKept and notSealed (once).
void NoteNotSealed(Vorn_protocol* vp, const char* name);

// Forgets everything held of the instrument an earlier update worked on, so
// that nothing of one unit can be captured into or written onto the next:
// both settings records, the record lists, the masks and the captured flag,
// the settings not kept, the sensor link's values, and the kind and
// description that the next connect fills again. The window calls it before
// every update.
void VPForgetInstrument(Vorn_protocol* vp);

// Connection and queries.
// 1 connected (and logged in where the kind requires it), out filled; -10 a
// NULL/empty port name, one longer than the connection request holds, or a
// NULL out; -20 nothing answers; -25 login failed; -80/-81 a bootstrap
// loader answers; -120 not served; other protocol codes passed through.
StatusCode VPConnect(Vorn_protocol* vp, const char* portName, int8_t baudIndex, int32_t retries, DeviceTypeRecord* out);
StatusCode VPLogin(Vorn_protocol* vp);
StatusCode VPDisconnect(Vorn_protocol* vp, char logout);
// command without its CR. value holds capacity + 1 characters. *empty (may
// be NULL): the instrument answered, with no value at all (not a refusal).
StatusCode GetValueString(Vorn_protocol* vp, const char* command, int32_t timeoutMs, char* value, int32_t capacity,
                          bool* empty = nullptr);
StatusCode GetValueLong(Vorn_protocol* vp, const char* command, int32_t timeoutMs, int32_t* value,
                        bool* empty = nullptr);

// Instrument settings engine: one setting per step, in two fixed orders.
StatusCode GetInstInfo(Vorn_protocol* vp, InstInfoMask mask);
// notWritten (may be NULL): the settings of mask that were not written.
StatusCode SetInstInfo(Vorn_protocol* vp, InstInfoMask mask, InstInfoMask* notWritten = nullptr);

// Settings capture before a firmware update and their restore after it;
// the settings store keeps them in the data folder between the two.
// 1 captured and written (a partial capture included); -36 a logger
// without a name; -13 a kind that is not captured; -35 for kind 15 whose
// record lists came back short or of unknown length (what was read counts
// as captured and is written); ERR_SETTINGS_FILE_WRITE when the file could
// not be written, or path is NULL or empty (the settings stay captured in
// memory); otherwise the capture's code, or -30 when nothing of the kind's
// settings is held. A settings file of the same unit (the same serial
// number, or one the caller chose for an instrument without one) fills what
// the capture lacks; the files of other units are kept aside under their
// serial numbers, never taken from nor replaced, and so is a regular file
// that cannot be read.
// vp->notKept then names the settings that could not be kept whole.
// ERR_SETTINGS_FILE_ACCESS: the data folder's lock could not be had, and
// nothing of the folder was read or changed. choice (may be NULL: nobody is
// asked): the run's record, which asks the user and is told what was kept,
// declined and written.
StatusCode VPSaveInfo(Vorn_protocol* vp, const char* path, SettingsFileChoice* choice = nullptr);
// Writes the settings back: from memory when captured, otherwise from the
// file; when there is none, choice may take one of the kept files instead.
// newSerialNumber may be NULL (or empty: none).
// ERR_SETTINGS_FILE_ACCESS: the read could not have the data folder's lock.
StatusCode VPRestoreInfo(Vorn_protocol* vp, const char* path, const char* newSerialNumber,
                         SettingsFileChoice* choice = nullptr);
// Kind 15's configuration value for a new serial number. The maker's rule
// that ties the two is not known, so the value is kept as it is; this is
// the one place to change once it is.
void Os4ConfigForSerial(const char* config, const char* oldSerial, const char* newSerial, char* out, size_t outSize);

// Checks, data erase and clock.
StatusCode VPCheckFirmware(Vorn_protocol* vp, char init);
StatusCode VPEraseData(Vorn_protocol* vp);
StatusCode VPCheckBattery(Vorn_protocol* vp, int32_t* percent);
StatusCode VPSetTime(Vorn_protocol* vp);

// The computer's calendar time for VPSetTime: seconds since 1970 (UTC) into
// *now, 0 on success or the system's error number. Replaceable so the clock
// can be checked at a chosen time; NULL restores the system clock.
using VPClockSource = int (*)(int64_t* now);
VPClockSource VPSetClockSource(VPClockSource source);
