// Whose a settings file is: the serial number its settings hold.
#include "instrument/settings/whose.h"

#include <cstring>

#include "instrument/settings/file_format.h"

namespace {

// Copies a fixed char field up to its first NUL, or all N chars when it has none, so an
// unterminated field never reads past its end.
template <size_t N>
std::string Bounded(const char (&field)[N]) {
    return std::string(field, strnlen(field, N));
}

}  // namespace

// A serial comes back only when the held mask has that family's serial bit; any other family gives
// empty.
std::string HeldSerial(const Vorn_protocol& vp, uint32_t held) {
    switch (SettingsFamilyOf(vp.kind)) {
        case SettingsFamily::Logger:
            return (held & SETTING_SERIAL) ? Bounded(vp.loggerSettings.serialNumber) : std::string();
        case SettingsFamily::Instrument: return (held & INFO_SN) ? Bounded(vp.instSettings.sn) : std::string();
        default: return {};
    }
}

uint32_t HeldMaskOf(const Vorn_protocol& vp) {
    return SettingsFamilyOf(vp.kind) == SettingsFamily::Instrument ? vp.instSettings.mask : vp.savedMask;
}

// An unread copy, or one whose serial was cut, gives empty and so names no unit.
std::string SerialOf(const EarlierCopy& c) {
    if (!c.read || c.serialCut) return {};
    const Vorn_protocol& e = *c.vp;
    return HeldSerial(e, HeldMaskOf(e));
}

std::string UnitSerial(const Vorn_protocol& vp, uint32_t captured) {
    const SettingsFamily family = SettingsFamilyOf(vp.kind);
    if (family == SettingsFamily::Logger && (vp.loggerSettings.cutMask & SETTING_SERIAL)) return {};
    // Padding both ends with ", " matches "sn" only as a whole entry: "sn, date" becomes ", sn,
    // date, " and matches, while "snr" does not.
    if (family == SettingsFamily::Instrument && (", " + vp.notKept + ", ").find(", sn, ") != std::string::npos)
        return {};
    return HeldSerial(vp, captured);
}
