// A SOLQ5_Protocol that is not connected yet, beside a simulated far end,
// with its own log in its own temp folder. The object is destroyed before
// the simulator, so its destructor still talks to the device.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "protocol/solq5_protocol.h"
#include "protocol_fixture.h"
#include "sim/sim_core.h"
#include "sim/sim_instrument.h"

namespace linktest {

inline size_t CountOf(const std::string& text, const std::string& needle) {
    size_t n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) ++n;
    return n;
}

class Bench {
public:
    explicit Bench(std::shared_ptr<sim::TextInstrument> farEnd, uint32_t logLevel = LOG_DETAIL)
        : inst(std::move(farEnd)),
          sim(inst, inst->profile.baud),
          logPath(dir.file("log.txt")),
          log(logPath.c_str(), logLevel, 1),
          proto(std::make_unique<SOLQ5_Protocol>(&log)) {}

    StatusCode configure(ProtocolOptions o) { return ConfigureProtocol(proto.get(), &o, 1); }

    // A request for the simulator's port; its path must fit the request's field.
    ConnectParams request(BaudIndex index = 2, uint8_t kind = LINK_SERIAL) const {
        ConnectParams r{};
        EXPECT_LT(sim.path().size(), sizeof r.portName) << sim.path();
        std::strncpy(r.portName, sim.path().c_str(), sizeof r.portName - 1);
        r.linkKind = kind;
        r.baudIndex = index;
        return r;
    }

    std::string logText() const { return ptest::Slurp(logPath); }
    size_t opens() const { return CountOf(logText(), "VSOpen successfully opened"); }
    // True when nobody holds the port: a fresh record can open it.
    bool portFree() const {
        VornSerial other{};
        const bool ok = VSOpen(&other, sim.path().c_str(), 9600) == 1;
        VSClose(&other);
        return ok;
    }

    ptest::TempDir dir{"vorn-protocol"};
    std::shared_ptr<sim::TextInstrument> inst;
    sim::Sim sim;
    std::string logPath;
    VornLog log;
    std::unique_ptr<SOLQ5_Protocol> proto;
};

}  // namespace linktest
