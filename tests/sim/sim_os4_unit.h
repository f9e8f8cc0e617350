// The Ostrale 4 that vornsim --os4 serves, and what of it outlives one run
// of vornsim: its firmware (login, settings, records) with its bootstrap
// loader behind "boot", new firmware that comes up with its own defaults
// after an update (so a restore shows), and a state that tells the next run
// whether only its loader answers (an update cut off after its erase) or
// what its firmware holds.
//
//   sim::Os4State state = sim::NewOs4State();          // or ReadOs4StateFile
//   sim::Os4Unit unit(state);
//   sim::Sim s(unit.powerUp(), unit.powerUpBaud());
//   ...
//   sim::Os4State now = s.locked([&] { return unit.state(s.farEnd()); });
//   sim::WriteOs4StateFile(path, now, &why);
//
// The state file: the line "vornsim os4 state 1", then "loader 0" or
// "loader 1", "version TEXT", and for firmware that runs "value KEY TEXT"
// per setting, "eqn TEXT" and "user TEXT" per record, in order. Bytes
// outside printable ASCII and '\' are written "\xHH". A file that holds
// anything else is refused whole.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

class FarEnd;
class LoaderFarEnd;
class Os4Instrument;

struct Os4State {
    bool inLoader = false;  // its firmware is erased: only the loader answers
    std::string version;
    std::map<std::string, std::string> values;  // "get -KEY" / "set -KEY VALUE"
    std::vector<std::string> eqn;
    std::vector<std::string> user;
};

// A unit as it leaves the factory; a non-empty version replaces "OS4 2.02".
Os4State NewOs4State(const std::string& version = "");

std::string FormatOs4State(const Os4State& state);
// False with `error` naming the line and what is wrong with it.
bool ParseOs4State(std::string_view text, Os4State* out, std::string* error);
bool ReadOs4StateFile(const std::string& path, Os4State* out, std::string* error);
// Written beside the file, then renamed over it.
bool WriteOs4StateFile(const std::string& path, const Os4State& state, std::string* error);

// One line for people: the firmware's version, serial number, config, tadj
// and record counts, or that only its loader answers.
std::string DescribeOs4State(const Os4State& state);

class Os4Unit {
public:
    explicit Os4Unit(const Os4State& state);

    // What answers at power-up, and at which speed.
    std::shared_ptr<FarEnd> powerUp() const;
    uint32_t powerUpBaud() const;

    // What the unit holds for its next power-up, with `current` the far end
    // that answers now (Sim::farEnd()). Under the sim's lock.
    Os4State state(const std::shared_ptr<FarEnd>& current) const;

    std::shared_ptr<Os4Instrument> os4;
    std::shared_ptr<LoaderFarEnd> loader;

private:
    // Its firmware was gone at power-up; cleared when new firmware runs.
    std::shared_ptr<bool> erasedAtStart_;
};

}  // namespace sim
