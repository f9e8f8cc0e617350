// vornsim: a simulated instrument on a pseudo-terminal. Prints the slave's
// path, then answers on it until killed (SIGINT/SIGTERM).
//   vornsim [--profile os4|qr50|ksa|qr5-old] [--other-framing]
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

#include "sim/sim_core.h"
#include "sim/sim_instrument.h"
#include "sim/sim_instrument_profiles.h"

namespace {

volatile std::sig_atomic_t gStop = 0;

void OnSignal(int) { gStop = 1; }

int Usage() {
    std::string names;
    for (const std::string& n : sim::ProfileNames()) names += (names.empty() ? "" : "|") + n;
    std::fprintf(stderr, "usage: vornsim [--profile %s] [--other-framing]\n", names.c_str());
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string name = "os4";
    bool otherFraming = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--profile") == 0 && i + 1 < argc) {
            name = argv[++i];
        } else if (std::strcmp(argv[i], "--other-framing") == 0) {
            otherFraming = true;
        } else {
            return Usage();
        }
    }
    sim::Profile profile;
    if (!sim::ProfileByName(name, &profile)) return Usage();
    if (otherFraming) profile = sim::WithOtherFraming(profile);

    sim::Sim s(std::make_shared<sim::TextInstrument>(profile), profile.baud);
    if (!s.ok()) {
        std::fprintf(stderr, "vornsim: no pseudo-terminal available\n");
        return 1;
    }
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    std::printf("%s\n", s.path().c_str());
    std::fflush(stdout);
    while (!gStop) ::usleep(100000);
    return 0;
}
