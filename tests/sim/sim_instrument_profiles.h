// The instrument and logger profiles the simulator knows by name.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "sim/sim_instrument.h"

namespace sim {

// "OS4 2.02", kind 15 (the build's target): instrument framing, login "*7392".
Profile Os4Profile();
// "QR50 2.02", a logger with new firmware.
Profile Qr50Profile();
// "KSA 1.00", kind 16: instrument framing, no login.
Profile KsaProfile();
// A Qr5 logger with old firmware: refuses "get -ver", answers "show".
Profile OldQr5Profile();

// By name ("os4", "qr50", "ksa", "qr5-old"); false when unknown.
bool ProfileByName(const std::string& name, Profile* out);
std::vector<std::string> ProfileNames();

// The profile in the other framing (for the framing switch).
Profile WithOtherFraming(Profile p);

}  // namespace sim
