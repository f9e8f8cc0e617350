// vornsim: a simulated instrument on a pseudo-terminal. Prints the slave's
// path, then answers on it until killed (SIGINT/SIGTERM).
//   vornsim [--profile os4|qr50|ksa|qr5-old] [--other-framing]
//   vornsim --os4 [--version "OS4 2.02"]
//   vornsim --sensor
// --os4 serves a whole Ostrale 4 that can be updated: its firmware with the
// login, settings and records, and its bootstrap loader behind "boot".
// --sensor serves a QCD with a TWH-6 sensor behind it (address 4, both
// calibration texts) and the sensor's bootstrap loader, for the sensor
// build. It prints a "sensor:" line with what the sensor holds after the
// path and again when stopped, so an update's restore can be seen.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <unistd.h>

#include "sim/sim_core.h"
#include "sim/sim_instrument.h"
#include "sim/sim_instrument_profiles.h"
#include "sim/sim_loader.h"
#include "sim/sim_os4.h"
#include "sim/sim_sensor_demo.h"

namespace {

volatile std::sig_atomic_t gStop = 0;

void OnSignal(int) { gStop = 1; }

int Usage() {
    std::string names;
    for (const std::string& n : sim::ProfileNames()) names += (names.empty() ? "" : "|") + n;
    std::fprintf(stderr,
                 "usage: vornsim [--profile %s] [--other-framing]\n       vornsim --os4 [--version TEXT]\n"
                 "       vornsim --sensor\n",
                 names.c_str());
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string name = "os4";
    std::string version;
    bool otherFraming = false;
    bool os4 = false;
    bool sensor = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--profile") == 0 && i + 1 < argc) {
            name = argv[++i];
        } else if (std::strcmp(argv[i], "--other-framing") == 0) {
            otherFraming = true;
        } else if (std::strcmp(argv[i], "--os4") == 0) {
            os4 = true;
        } else if (std::strcmp(argv[i], "--sensor") == 0) {
            sensor = true;
        } else if (std::strcmp(argv[i], "--version") == 0 && i + 1 < argc) {
            version = argv[++i];
        } else {
            return Usage();
        }
    }
    std::shared_ptr<sim::FarEnd> farEnd;
    std::function<std::string()> sensorState;
    uint32_t baud = 9600;
    if (sensor) {
        if (os4 || otherFraming || !version.empty()) return Usage();
        sim::SensorDemo demo = sim::MakeSensorDemo();
        farEnd = demo.farEnd;
        sensorState = demo.state;
    } else if (os4) {
        if (otherFraming) return Usage();
        auto instrument = std::make_shared<sim::Os4Instrument>();
        if (!version.empty()) instrument->profile.version = version;
        sim::AttachLoader(instrument, std::make_shared<sim::LoaderFarEnd>(sim::LoaderConfig{}));
        baud = instrument->profile.baud;
        farEnd = instrument;
    } else {
        sim::Profile profile;
        if (!version.empty() || !sim::ProfileByName(name, &profile)) return Usage();
        if (otherFraming) profile = sim::WithOtherFraming(profile);
        baud = profile.baud;
        farEnd = std::make_shared<sim::TextInstrument>(profile);
    }

    sim::Sim s(farEnd, baud);
    if (!s.ok()) {
        std::fprintf(stderr, "vornsim: no pseudo-terminal available\n");
        return 1;
    }
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    std::printf("%s\n", s.path().c_str());
    std::fflush(stdout);
    if (sensorState) std::printf("sensor: %s\n", s.locked(sensorState).c_str());
    std::fflush(stdout);
    while (!gStop) ::usleep(100000);
    if (sensorState) std::printf("sensor: %s\n", s.locked(sensorState).c_str());
    return 0;
}
