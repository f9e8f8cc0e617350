// A SOLQ5_Protocol opened through the real serial layer on a simulated
// instrument, with its own log file in its own temp folder.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "protocol/solq5_protocol.h"
#include "sim/sim_core.h"
#include "sim/sim_instrument.h"
#include "sim/sim_instrument_profiles.h"
#include "sim/test_support.h"

namespace ptest {

using sim::Slurp;
using sim::TempDir;

// A connected-looking serial link: the port opened at 9600 and the link
// kind marked, as a connect would leave it before identification.
class Connected {
public:
    explicit Connected(sim::Profile profile, uint32_t logLevel = LOG_DETAIL)
        : inst(std::make_shared<sim::TextInstrument>(std::move(profile))),
          sim(inst, inst->profile.baud),
          logPath(dir.file("log.txt")),
          log(logPath.c_str(), logLevel, 1),
          proto(&log) {
        proto.activeRetries = kDefaultSerialRetries;
        proto.connection.linkKind = LINK_SERIAL;
    }
    ~Connected() {
        proto.connection.linkKind = 0;  // released by hand: no disconnect dialogue
        VSClose(&proto);
    }

    bool open() { return sim.ok() && VSOpen(&proto, sim.path().c_str(), 9600) == 1; }
    std::string logText() const { return Slurp(logPath); }
    // Touches the instrument's state under the sim's lock.
    template <class F>
    void withInst(F&& f) {
        sim.locked([&] { f(*inst); });
    }

    TempDir dir{"vorn-protocol"};
    std::shared_ptr<sim::TextInstrument> inst;
    sim::Sim sim;
    std::string logPath;
    VornLog log;
    SOLQ5_Protocol proto;
};

}  // namespace ptest
