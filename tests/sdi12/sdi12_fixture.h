// A sensor link over the real serial layer, talking to the simulated
// communication device and its sensor on a pty; a log in a temp folder.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "sdi12/vorn_sdi12.h"
#include "serial/vorn_serial.h"
#include "sim/sim_core.h"
#include "sim/sim_relay.h"
#include "sim/test_support.h"

namespace sdi12test {

class RelayBench {
public:
    RelayBench() : relay(std::make_shared<sim::SimRelay>()) {
        log = std::make_unique<VornLog>(dir.file("log.txt").c_str(), LOG_DETAIL, 0);
    }
    ~RelayBench() {
        link.reset();
        VSClose(&port);
        sim.reset();
    }

    // Starts the simulator and opens the port at 9600 baud; call once the
    // relay and its sensor are set up.
    ::testing::AssertionResult start() {
        if (dir.path().empty()) return ::testing::AssertionFailure() << "no temp folder";
        sim = std::make_unique<sim::Sim>(relay);
        if (!sim->ok()) return ::testing::AssertionFailure() << "no pty";
        StatusCode rc = VSOpen(&port, sim->path().c_str(), 9600);
        if (rc != 1) return ::testing::AssertionFailure() << "VSOpen " << rc;
        link = std::make_unique<VornSDI12>(log.get(), &port);
        return ::testing::AssertionSuccess();
    }

    std::string logText() const { return sim::Slurp(dir.file("log.txt")); }
    bool logged(const std::string& text) const { return logText().find(text) != std::string::npos; }

    // What the device received, once the bytes written have crossed the pty.
    std::string received() {
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
        sim->flush();
        return sim->received();
    }

    std::shared_ptr<sim::SimRelay> relay;
    std::unique_ptr<sim::Sim> sim;
    VornSerial port{};
    sim::TempDir dir{"vorn-sdi12"};
    std::unique_ptr<VornLog> log;
    std::unique_ptr<VornSDI12> link;
};

}  // namespace sdi12test
