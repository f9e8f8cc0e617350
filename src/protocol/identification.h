// What answers on a fresh connection: model, firmware version and the
// capability word derived from them; old-firmware "show" reports; a
// bootstrap loader left running.
#pragma once

#include <cstddef>
#include <cstdint>

#include "protocol/solq5_protocol.h"

// The logger model from the version reply; a numbering of its own.
enum ModelCode : uint8_t {
    MODEL_UNKNOWN = 0,
    MODEL_UNKNOWN_LOGGER = 1,
    MODEL_QR5 = 2,
    MODEL_QR50 = 3,
    MODEL_VS = 4,
    MODEL_CV = 5,
    MODEL_QR5B = 6,
    MODEL_GENERIC = 7,
    MODEL_QCD = 8,
    MODEL_SOLQ5_CAL = 9,
    MODEL_KV = 10,
    MODEL_END = 11,
};

// Display names by ModelCode; entry MODEL_END is "END of List".
extern const char* const kModelNames[MODEL_END + 1];

using Capabilities = uint32_t;

enum : Capabilities {
    CAP_BAUD = 0x1,
    CAP_INTERVAL = 0x10,
    CAP_PORTS = 0x20,
    CAP_TRAIT = 0x40,
    CAP_RADIO = 0x100,
    CAP_RMODE = 0x200,
    CAP_CLOCK = 0x1000,
    CAP_ADCCAL = 0x10000,
    CAP_DATAPARAM = 0x20000,
    CAP_BUILD = 0x40000,
    CAP_CLOCK_SECONDS = 0x80000,
    CAP_ADCCAL_SHORT = 0x100000,
    CAP_EXTENDED = 0x1000000,
    CAP_GEO = 0x4000000,
};

// Time-outs of "get -ver\r".
constexpr uint32_t kVerTimeoutSerialMs = 360;
constexpr uint32_t kVerTimeoutRadioMs = 720;

// 1 identified (also old firmware); ERR_NO_ANSWER, ERR_UNEXPECTED_REPLY,
// ERR_ECHO, ERR_LOADER_ACTIVE, ERR_LOADER_WAITING, or another exchange code.
StatusCode VerCommand(SOLQ5_Protocol* p, int skipShow);

// Old-firmware "show" report. With nameBuf (>= 9 bytes) only the device name
// is read into it. 1, ERR_VALUE (not an old-firmware Qr5), ERR_UNSUPPORTED
// (version below 110), ERR_UNEXPECTED_REPLY, or the exchange's code.
StatusCode ParseShowCommand(SOLQ5_Protocol* p, char* nameBuf);

// Capability word and memory size from modelCode, version and newFirmware.
void UpdateCapabilities(SOLQ5_Protocol* p);
void UpdateCapabilities(SettingsRecord* s);

// ModelCode of a model word (case-insensitive, exact); MODEL_UNKNOWN if none.
ModelCode ModelFromWord(const char* word);

// --- Pure reply readers (also driven by the fuzz target) ---

// How VerCommand reads one "get -ver" reply.
enum class VerReply {
    Identified,     // version line read into versionText/fields
    NoLineEnd,      // holds a '.', but no CR ends the version text
    Unreadable,     // holds a '.', fewer than three version fields
    LoaderActive,   // begins with '+' (after CRs) and has at least 4 characters
    PlusOther,      // holds a '+' without the loader's form
    LoaderWaiting,  // holds a '$'
    Other,          // none of the above
};

struct VersionLine {
    char versionText[21] = {};
    char model[32] = {};
    int32_t version = 0;
    int fields = 0;
};

// reply/len: the text DeviceCommand copied (need not be NUL-terminated).
VerReply ClassifyVerReply(const char* reply, size_t len, VersionLine* out);

// Reads the fields of a "show" report into s (and resetCount). With nameBuf
// only "ID:" is read; returns 1 read / ERR_UNEXPECTED_REPLY when "ID:" is
// there but empty, 0 when the report has no "ID:" (then read as without).
// Without nameBuf returns the error sum (0 all present keys read), or
// ERR_UNSUPPORTED when the version is below 110. versionFields gets the
// count of version number fields read.
struct ShowReport {
    int errorSum = 0;
    int versionFields = 0;
};
StatusCode ReadShowReport(const char* report, size_t len, SettingsRecord* s, uint32_t* resetCount, char* nameBuf,
                          ShowReport* info);
