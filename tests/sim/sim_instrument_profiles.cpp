/*
 * Builds the four named simulator profiles as plain Profile values and looks them up by name.
 * ProfileNames lists the same four names that ProfileByName accepts, and WithOtherFraming flips a
 * copy of a profile between logger and instrument framing.
 */
#include "sim/sim_instrument_profiles.h"

namespace sim {

Profile Os4Profile() {
    Profile p;
    p.name = "os4";
    p.version = "OS4 2.02";
    p.framing = Framing::Instrument;
    p.accessCode = "*7392";
    return p;
}

Profile Qr50Profile() {
    Profile p;
    p.name = "qr50";
    p.version = "QR50 2.02";
    p.framing = Framing::Logger;
    p.values = {{"i", "QR50SIM"}, {"sn", "Q50-000123"}};
    return p;
}

Profile KsaProfile() {
    Profile p;
    p.name = "ksa";
    p.version = "KSA 1.00";
    p.framing = Framing::Instrument;
    return p;
}

Profile OldQr5Profile() {
    Profile p;
    p.name = "qr5-old";
    p.framing = Framing::Logger;
    // Old firmware has no version string here; its identity comes only from the show report text.
    p.newFirmware = false;
    p.showReport = "ID: OLDQR5\rVersion: 1.12\rRadio: 2\rWake: 15\rResets: 7";
    return p;
}

// On an unknown name *out is left untouched, so a caller's default survives a false return.
bool ProfileByName(const std::string& name, Profile* out) {
    if (name == "os4") {
        *out = Os4Profile();
    } else if (name == "qr50") {
        *out = Qr50Profile();
    } else if (name == "ksa") {
        *out = KsaProfile();
    } else if (name == "qr5-old") {
        *out = OldQr5Profile();
    } else {
        return false;
    }
    return true;
}

std::vector<std::string> ProfileNames() { return {"os4", "qr50", "ksa", "qr5-old"}; }

Profile WithOtherFraming(Profile p) {
    // Logger becomes Instrument and any other framing becomes Logger; the profile is taken by
    // value, so the caller's copy is unchanged.
    p.framing = p.framing == Framing::Logger ? Framing::Instrument : Framing::Logger;
    return p;
}

}  // namespace sim
