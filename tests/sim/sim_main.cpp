// vornsim: a simulated instrument on a pseudo-terminal. Prints the slave's
// path, then answers on it until killed (SIGINT/SIGTERM). `vornsim --help`
// tells the roles, the state file and the faults (sim_faults.h).
//   vornsim [--profile os4|qr50|ksa|qr5-old] [--other-framing] [--fault SPEC]...
//   vornsim --os4 [--version "OS4 2.02"] [--state FILE] [--fault SPEC]...
//   vornsim --sensor
// --os4 serves a whole Ostrale 4 that can be updated (sim_os4_unit.h) and
// prints an "os4:" line with what it holds after the path and again when
// stopped. --sensor serves a QCD with a TWH-6 sensor behind it (address 4,
// both calibration texts) and the sensor's bootstrap loader, for the sensor
// build; its "sensor:" lines do the same for the sensor.
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sim/sim_core.h"
#include "sim/sim_faults.h"
#include "sim/sim_instrument.h"
#include "sim/sim_instrument_profiles.h"
#include "sim/sim_loader.h"
#include "sim/sim_os4.h"
#include "sim/sim_os4_unit.h"
#include "sim/sim_sensor_demo.h"

namespace {

// Written only by the signal handler and polled by main's wait loop every 100 ms; volatile
// sig_atomic_t is the type a handler may store to.
volatile std::sig_atomic_t gStop = 0;

// The handler only sets the flag: printing and writing the state file happen in main after the
// loop ends.
void OnSignal(int) { gStop = 1; }

// Printed to stdout after the usage lines on --help, and main then exits with 0.
const char* kHelp =
    "Serves a simulated instrument on a pseudo-terminal: prints the terminal's path\n"
    "on its first line, then answers there until stopped (SIGINT or SIGTERM).\n"
    "\n"
    "  --profile NAME    an instrument's text protocol alone (default os4)\n"
    "  --other-framing   the profile in the other reply framing\n"
    "  --os4             a whole Ostrale 4 that can be updated: its firmware (login,\n"
    "                    settings, records) and its bootstrap loader behind \"boot\";\n"
    "                    its new firmware comes up with its own defaults, so a\n"
    "                    restore shows. Prints an \"os4:\" line with what the unit\n"
    "                    holds after the path, and again when stopped.\n"
    "  --version TEXT    the new Ostrale 4's firmware version (default \"OS4 2.02\")\n"
    "  --state FILE      the Ostrale 4 is the one FILE holds, when FILE exists, and\n"
    "                    FILE is written with what the unit holds when vornsim\n"
    "                    stops: an update cut off after its erase leaves a unit\n"
    "                    that only its loader answers. Not with --version when\n"
    "                    FILE exists.\n"
    "  --sensor          a QCD with a TWH-6 sensor behind it (address 4, two\n"
    "                    calibration texts) and the sensor's loader; prints\n"
    "                    \"sensor:\" lines as --os4 does. Takes no other option.\n"
    "  --fault SPEC      the unit misbehaves as SPEC says; may be given again\n"
    "\n"
    "Faults, counted from vornsim's start (N: 1 when left out):\n"
    "  silent@STEP[#N]   from the N-th STEP on nothing is answered any more: the\n"
    "                    unit hangs until vornsim stops\n"
    "  refuse@STEP[#N]   the N-th STEP is refused (\"?\" to a command, \"-\" to a\n"
    "                    loader frame) and not carried out\n"
    "  drop@STEP[#N]     the N-th STEP is carried out, but its answer is lost\n"
    "  cut@STEP[#N]      the link goes away as the N-th STEP arrives, as an\n"
    "                    unplugged adapter: the program's port fails\n"
    "  restart-silent    the firmware that the loader's restart starts after an\n"
    "                    update never answers (--os4)\n"
    "  refuse and drop take #N+ for every time from the N-th on.\n"
    "STEP is a command as the program sends it, without its CR (\"get -ver\",\n"
    "\"boot KRVQ\", \"post\"; a trailing * stands for any ending: \"set -sn*\"),\n"
    "or a loader frame (--os4): X an erase, W an upload block, V the vectors.\n"
    "\n"
    "Examples:\n"
    "  vornsim --os4 --fault 'silent@get -ver#2'  the unit does not come back\n"
    "                                             after its update\n"
    "  vornsim --os4 --state unit.txt --fault 'cut@W#100'\n"
    "                                             the link goes during the upload;\n"
    "                                             unit.txt then holds a unit that\n"
    "                                             only its loader answers\n"
    "  vornsim --os4 --fault 'refuse@boot*#1+'    the firmware never starts its loader\n"
    "  vornsim --os4 --fault 'drop@W#3'           one upload block goes unanswered\n"
    "                                             (the program sends it again)\n"
    "  vornsim --os4 --fault restart-silent       no answer after the update\n";

// The profile list comes from ProfileNames joined by '|', so for names a and b the first line
// reads "[--profile a|b]".
std::string Usage() {
    std::string names;
    for (const std::string& n : sim::ProfileNames()) names += (names.empty() ? "" : "|") + n;
    return "usage: vornsim [--profile " + names + "] [--other-framing] [--fault SPEC]...\n" +
           "       vornsim --os4 [--version TEXT] [--state FILE] [--fault SPEC]...\n" + "       vornsim --sensor\n" +
           "       vornsim --help\n";
}

// The reason and the usage go to stderr, and main returns the 2 as the exit status, as it does for
// Refused.
int BadUsage(const std::string& why) {
    std::fprintf(stderr, "vornsim: %s\n%s", why.c_str(), Usage().c_str());
    return 2;
}

// A refusal whose line says all: no usage after it.
int Refused(const std::string& why) {
    std::fprintf(stderr, "vornsim: %s\n", why.c_str());
    return 2;
}

// A user's text in a message: control and other bytes as '?', cut at 80.
std::string Shown(const std::string& text) {
    std::string out;
    for (char c : text.substr(0, 80)) out += (c >= 0x20 && c <= 0x7E) ? c : '?';
    if (text.size() > 80) out += "...";
    return out;
}

// Any successful stat counts, a directory included; this alone decides whether --state reads an
// existing unit or starts a new one.
bool Exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string name = "os4";
    std::string version;
    std::string statePath;
    bool profileGiven = false;
    bool otherFraming = false;
    bool os4 = false;
    bool sensor = false;
    std::vector<sim::FaultSpec> faults;
    // Options may come in any order, and a later --profile or --version overrides an earlier one.
    // An option that needs a value but is last fails hasValue and falls through to the
    // unknown-or-incomplete message.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        // --help exits at once, but options before it have already been checked, so an earlier bad
        // option still ends with exit 2.
        if (arg == "--help" || arg == "-h") {
            std::printf("%s\n%s", Usage().c_str(), kHelp);
            return 0;
        } else if (arg == "--profile" && hasValue) {
            name = argv[++i];
            profileGiven = true;
        } else if (arg == "--other-framing") {
            otherFraming = true;
        } else if (arg == "--os4") {
            os4 = true;
        } else if (arg == "--sensor") {
            sensor = true;
        } else if (arg == "--version" && hasValue) {
            version = argv[++i];
        } else if (arg == "--state" && hasValue) {
            statePath = argv[++i];
            if (statePath.empty()) return Refused("--state needs a file name");
        } else if (arg == "--fault" && hasValue) {
            sim::FaultSpec f;
            std::string why;
            const std::string spec = argv[++i];
            // Each fault is parsed where it appears, and the first bad one stops the run before
            // any terminal is opened.
            if (!sim::ParseFault(spec, &f, &why))
                return Refused("bad fault \"" + Shown(spec) + "\": " + why + " (vornsim --help lists the faults)");
            faults.push_back(f);
        } else {
            return BadUsage("unknown or incomplete option \"" + Shown(arg) + "\"");
        }
    }

    // farEnd is what the terminal serves, instrument is what faults are armed on, and unit owns
    // the whole OS4 for the run; sensorState stays empty outside --sensor.
    std::shared_ptr<sim::FarEnd> farEnd;
    std::shared_ptr<sim::TextInstrument> instrument;
    std::unique_ptr<sim::Os4Unit> unit;
    std::function<std::string()> sensorState;
    uint32_t baud = 9600;
    if (sensor) {
        // The mode conflicts are checked only after parsing, so "--fault X --sensor" is refused as
        // firmly as "--sensor --fault X".
        if (os4 || profileGiven || otherFraming || !version.empty() || !statePath.empty() || !faults.empty())
            return BadUsage("--sensor takes no other option");
        sim::SensorDemo demo = sim::MakeSensorDemo();
        farEnd = demo.farEnd;
        sensorState = demo.state;
    } else if (os4) {
        if (otherFraming || profileGiven) return BadUsage("--os4 takes neither --profile nor --other-framing");
        sim::Os4State state = sim::NewOs4State(version);
        // An existing state file wins over a new unit, so a --version that would be ignored is
        // refused instead. A missing file means a new unit, and the file is written when vornsim
        // stops.
        if (!statePath.empty() && Exists(statePath)) {
            if (!version.empty())
                return Refused("--version sets a new unit's firmware, and " + Shown(statePath) +
                               " holds a unit already (remove it for a new one)");
            std::string why;
            if (!sim::ReadOs4StateFile(statePath, &state, &why)) {
                std::fprintf(stderr, "vornsim: %s: %s\n", Shown(statePath).c_str(), why.c_str());
                return 2;
            }
        }
        // The terminal starts on whatever powerUp returns for this state, at powerUpBaud, so a
        // state file holding an erased unit comes up at its loader.
        unit = std::make_unique<sim::Os4Unit>(state);
        instrument = unit->os4;
        farEnd = unit->powerUp();
        baud = unit->powerUpBaud();
    } else {
        sim::Profile profile;
        // The message depends on the case: with --version given it names that option, otherwise
        // the unknown profile.
        if (!version.empty() || !sim::ProfileByName(name, &profile))
            return BadUsage(version.empty() ? "unknown profile \"" + Shown(name) + "\"" : "--version is for --os4");
        if (!statePath.empty()) return BadUsage("--state is for --os4");
        if (otherFraming) profile = sim::WithOtherFraming(profile);
        baud = profile.baud;
        instrument = std::make_shared<sim::TextInstrument>(profile);
        farEnd = instrument;
    }
    if (!faults.empty()) {
        std::string why;
        // The loader is passed only in --os4, because that is the only mode with a loader to arm.
        if (!sim::ArmFaults(faults, instrument, unit ? unit->loader.get() : nullptr, &why))
            return Refused("faults: " + why);
    }

    sim::Sim s(farEnd, baud);
    // Exit 1 when no terminal can be opened, against 2 for bad options, so a caller can tell the
    // two apart.
    if (!s.ok()) {
        std::fprintf(stderr, "vornsim: no pseudo-terminal available\n");
        return 1;
    }
    // The state is read under the sim's lock, from the far end the sim serves at that moment, so
    // it is never read while an answer is being processed.
    auto unitState = [&] { return s.locked([&] { return unit->state(s.farEnd()); }); };
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    // The path is the first stdout line and is flushed after the state lines, so a parent reading
    // a pipe sees it before sending anything.
    std::printf("%s\n", s.path().c_str());
    if (sensorState) std::printf("sensor: %s\n", s.locked(sensorState).c_str());
    if (unit) std::printf("os4: %s\n", sim::DescribeOs4State(unitState()).c_str());
    std::fflush(stdout);
    while (!gStop) ::usleep(100000);
    if (sensorState) std::printf("sensor: %s\n", s.locked(sensorState).c_str());
    int status = 0;
    if (unit) {
        // One snapshot is used both for the printed line and for the state file, so the two always
        // agree.
        const sim::Os4State now = unitState();
        std::printf("os4: %s\n", sim::DescribeOs4State(now).c_str());
        std::string why;
        // A failed write still leaves the printed state line, but the exit status becomes 1.
        if (!statePath.empty() && !sim::WriteOs4StateFile(statePath, now, &why)) {
            std::fprintf(stderr, "vornsim: %s\n", why.c_str());
            status = 1;
        }
    }
    std::fflush(stdout);
    return status;
}
