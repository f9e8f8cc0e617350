// The build's target instrument, "OS4 2.02" (kind 15), as a far end: login
// with the access code, the sensor-type command, serial number,
// configuration and temperature adjustment, and the two record lists
// ("eqn" plain texts, "user" Base64 texts) with their counts, reads, writes
// and resets; plus what every kind answers (self-check, erase, battery,
// "set -sec", logout).
//
//   auto os4 = std::make_shared<sim::Os4Instrument>();
//   sim::Sim s(os4);
//   ... VPConnect(&vp, s.path().c_str(), 2, 3, &type) ...
//   auto eqn = s.locked([&] { return os4->eqn; });
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "sim/sim_kinds.h"

namespace sim {

// Standard Base64 with '=' padding, as the instrument stores user texts.
std::string Base64Encode(const std::string& bytes);

// "OS4 2.02": login "*7392"; sn, config, tadj, sensor.
Profile Os4FullProfile();

class Os4Instrument : public KindInstrument {
public:
    explicit Os4Instrument(Profile p = Os4FullProfile());

    std::vector<std::string> eqn;
    std::vector<std::string> user;
    // Non-empty: the body answered to the count query instead of the count.
    std::string eqnCountReply;
    std::string userCountReply;

    int eqnResets = 0;
    int userResets = 0;

    // What new firmware reports before any settings are written to it: no
    // serial number, configuration "0", tadj "0 1", no records.
    void takeFirmwareDefaults();
};

class LoaderFarEnd;
// From now on every restart after the vectors comes up with the firmware's
// own values (takeFirmwareDefaults) in place of the settings, and logged out.
void DefaultsAtRestart(const std::shared_ptr<Os4Instrument>& os4, LoaderFarEnd& loader);

// The lists a fresh Os4Instrument holds: three equations, three user records
// (decoded: "kind\tport\tchannel\tname\t...").
std::vector<std::string> Os4DefaultEquations();
std::vector<std::string> Os4DefaultUserTexts();

}  // namespace sim
