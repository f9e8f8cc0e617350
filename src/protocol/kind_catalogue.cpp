/*
 * Maps an instrument kind number to its fixed figures. A table of parallel columns holds, per
 * kind, a firmware type code, a display name, on/off flags for the update steps, a restart wait,
 * flash and info erase ranges, a loader baud rate and an address flag. FillDeviceType copies one
 * row of those columns into a DeviceTypeRecord and adds version and subtype adjustments.
 * ParseVersionString finds the kind by matching a reply's code against the code column, then hands
 * the kind and the parsed version to FillDeviceType.
 */
#include "protocol/kind_catalogue.h"

#include <cstring>

#include "platform/ascii_text.h"
#include "protocol/reply_text.h"

// clang-format off
const InstrumentKindColumns InstrumentKindTable = {
    {"UNKNOWN", "QR5", "QR5B", "QR50", "VS", "CV", "OLITE", "QT", "QZ40", "QZ", "SOLQ5-RA", "KRIG", "R7K", "QCD",
     "KV", "OS4", "KSA", "VT6C", "END"},
    {"UNKNOWN", "Qr5", "Qr5b", "Qr50", "Survane", "Corvane", "Ostrale Lite", "TQ4 Pro", "Lumivar QZ-40",
     "Reri Vaporix", "Digital Sensor", "Kelvaron IG", "Ostrale Series 3", "QCD", "Kolvento", "Ostrale 4",
     "Ostrale KSA", "VT6C", "END"},
    //  0  1  2  3  4  5  6  7  8  9 10 11 12 13 14 15 16 17
    {   0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 1, 1, 1, 1, 1, 1, 1},  // saveSettings
    {   0, 0, 0, 1, 1, 1, 0, 1, 1, 1, 0, 1, 0, 0, 1, 1, 1, 0},  // eraseStoredData
    {   0, 1, 1, 1, 1, 1, 0, 1, 1, 1, 0, 1, 0, 0, 1, 1, 1, 0},  // eraseWarning
    {   0, 1, 1, 1, 1, 0, 0, 1, 0, 1, 0, 0, 0, 1, 1, 0, 0, 0},  // checkBattery
    {   0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 1},  // loginRequired
    {   0, 1, 1, 1, 0, 0, 0, 1, 1, 1, 0, 1, 0, 0, 1, 1, 1, 0},  // setClock
    {   0, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},  // postInit
    {   0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0},  // calReminder
    {7000, 1000, 1000, 6000, 6000, 4000, 8500, 7000, 3000, 7000, 1000, 2000, 2000, 7000, 2000, 4000, 4000, 2000},
    {0x1100, 0x1100, 0x1100, 0x1100, 0x1100, 0x1100, 0x1100, 0x1100, 0x1100, 0x1100, 0x1100, 0x1100, 0x1100,
     0x1100, 0x1100, 0x2100, 0x5C00, 0x1100},                                                 // flashEraseStart
    {0xF9FF, 0xF9FF, 0xF9FF, 0xF9FF, 0xF9FF, 0xF9FF, 0xF9FF, 0xF9FF, 0xF9FF, 0xF9FF, 0xF9FF, 0xF9FF, 0xF9FF,
     0xF9FF, 0xF9FF, 0x1FF00, 0x3BFFF, 0xF9FF},                                               // flashEraseEnd
    {0x1000, 0x1000, 0x1000, 0x1000, 0x1000, 0x1000, 0x1000, 0x1000, 0x1000, 0x1000, 0x1000, 0x1000, 0x1000,
     0x1000, 0x1000, 0x1000, 0x1800, 0x1000},                                                 // infoEraseStart
    {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 3, 3, 2},                                    // infoEraseCount
    {128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 64, 128, 128},   // infoEraseStep
    {9600, 9600, 9600, 9600, 9600, 9600, 9600, 9600, 9600, 9600, 9600, 9600, 9600, 9600, 9600, 57600, 57600,
     9600},                                                                                   // loaderBaud
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0},                                    // address20
};
// clang-format on

namespace {

// Whether a kind at a given version can take an update. Five kinds need a minimum version, so a
// QR50 at 102 gives 0 and at 103 gives 1. Ten kinds always give 1, and kinds 0, 1 and 5 give 0.
uint8_t Updatable(uint32_t kind, uint32_t v) {
    switch (kind) {
        case KIND_QR50: return v >= 103;
        case KIND_VS: return v >= 105;
        case KIND_OLITE: return v >= 118;
        case KIND_QZ40: return v >= 150;
        case KIND_R7K: return v >= 351;
        case KIND_QR5B:
        case KIND_QT:
        case KIND_QZ:
        case KIND_DIGITAL_SENSOR:
        case KIND_KRIG:
        case KIND_QCD:
        case KIND_KV:
        case KIND_OS4:
        case KIND_KSA:
        case KIND_VT6C: return 1;
        default: return 0;  // 0, 1, 5 and anything outside the table
    }
}

}  // namespace

// Resets `out` to a default record first, so every field the table does not supply, versionText
// included, starts as zero or empty.
void FillDeviceType(uint32_t kind, uint32_t version, int32_t subtype, DeviceTypeRecord* out) {
    if (!out) return;
    *out = DeviceTypeRecord{};
    // An out-of-range kind falls back to row 0, and out->kind then holds KIND_UNKNOWN rather than
    // the number given: kind 40 yields kind 0 with row 0's name and figures.
    const bool known = kind < static_cast<uint32_t>(kKindCount);
    const int row = known ? static_cast<int>(kind) : 0;
    const InstrumentKindColumns& t = InstrumentKindTable;
    out->kind = static_cast<InstrumentKind>(row);
    out->version = version;
    out->subtype = subtype;
    CopyBounded(out->name, sizeof out->name, t.name[row]);
    out->saveSettings = t.saveSettings[row];
    out->eraseStoredData = t.eraseStoredData[row];
    out->checkBattery = t.checkBattery[row];
    out->loginRequired = t.loginRequired[row];
    out->setClock = t.setClock[row];
    out->postInit = t.postInit[row];
    out->calReminder = t.calReminder[row];
    // Comes from the table's unlabelled numeric row, which lines up with restartWaitMs by field
    // order; kind 6, for example, gets 8500.
    out->restartWaitMs = t.restartWaitMs[row];
    out->flashEraseStart = t.flashEraseStart[row];
    out->flashEraseEnd = t.flashEraseEnd[row];
    out->infoEraseStart = t.infoEraseStart[row];
    out->infoEraseCount = t.infoEraseCount[row];
    out->infoEraseStep = t.infoEraseStep[row];
    out->loaderBaud = t.loaderBaud[row];
    out->address20 = t.address20[row];
    // Only an in-range kind can be updatable; row 0's fallback never is, whatever the version.
    out->updatable = known ? Updatable(kind, version) : 0;
    // Digital sensors of subtype 'u', 'v', 'w' or 'y', or of 'z' from version 250 on, replace row
    // 10's erase figures; a 'z' at 249 keeps the table's. ParseVersionString passes subtype 0, so
    // this branch applies only when a caller supplies the subtype.
    if (row == KIND_DIGITAL_SENSOR) {
        const bool small =
            subtype == 'u' || subtype == 'v' || subtype == 'w' || subtype == 'y' || (subtype == 'z' && version >= 250);
        if (small) {
            out->flashEraseStart = 0x8000;
            out->flashEraseEnd = 0xF9FF;
            out->infoEraseStart = 0x1000;
            out->infoEraseCount = 3;
            out->infoEraseStep = 64;
        }
    }
}

// Needs at least three fields from ReplyScanVersion; with fewer, `out` is left as it was. The code
// is held to 15 characters plus NUL and uppercased, so matching ignores case.
StatusCode ParseVersionString(const char* text, DeviceTypeRecord* out) {
    if (!text || !*text || !out) return ERR_ARGUMENT;
    char code[16];
    bool cut = false;
    int32_t version = 0;
    const char* end = text + std::strlen(text);
    if (ReplyScanVersion(text, end, code, sizeof code - 1, &cut, &version) < 3) return ERR_UNEXPECTED_REPLY;
    for (char* c = code; *c; ++c) *c = plat::AsciiUpper(*c);
    int kind = KIND_UNKNOWN;
    // A code cut at 15 characters is never matched. Rows 1 to 17 are searched, so neither the
    // "UNKNOWN" row nor the closing "END" entry can match.
    if (!cut) {
        for (int row = 1; row < kKindCount; ++row) {
            if (std::strcmp(code, InstrumentKindTable.code[row]) == 0) {
                kind = row;
                break;
            }
        }
    }
    // Runs for an unmatched code too, so `out` then describes row 0 and still carries the reply
    // text, while the result is ERR_UNEXPECTED_REPLY.
    FillDeviceType(static_cast<uint32_t>(kind), static_cast<uint32_t>(version), 0, out);
    CopyBounded(out->versionText, sizeof out->versionText, text);
    return kind == KIND_UNKNOWN ? ERR_UNEXPECTED_REPLY : 1;
}
