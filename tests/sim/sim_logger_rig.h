// A simulated logger on its own pty with a SOLQ5_Protocol and a log file in
// its own temp folder, for the tests of the logger commands and the
// settings engine (header only: vorn_sim itself does not link the protocol).
//
//   sim::LoggerRig rig("qr50");
//   ASSERT_EQ(rig.connect(), 1);                  // ConnectDevice + login
//   SettingsMask m = SETTING_SITE;
//   DeviceSettings(&rig.proto, &rec, &m, 0);
//   EXPECT_THAT(rig.logText(), HasSubstr("SiteCommand found site name"));
#pragma once

#include <cstring>
#include <memory>
#include <string>

#include "protocol/identification.h"
#include "protocol/solq5_protocol.h"
#include "serial/vorn_log.h"
#include "serial/vorn_serial.h"
#include "sim/sim_logger.h"
#include "sim/test_support.h"

namespace sim {

class LoggerRig {
public:
    explicit LoggerRig(const std::string& loggerName, LoggerStore store = {}, uint32_t logLevel = LOG_DETAIL)
        : logger(MakeLogger(loggerName, std::move(store))),
          sim(logger),
          logPath(dir.file("log.txt")),
          log(logPath.c_str(), logLevel, 1),
          proto(&log) {}

    // ConnectDevice on the pty with `retries` attempts per exchange.
    StatusCode connect(uint32_t retries = 3) {
        ProtocolOptions o{};
        o.serialRetries = retries;
        ConfigureProtocol(&proto, &o, 1);
        ConnectParams req{};
        std::strncpy(req.portName, sim.path().c_str(), sizeof req.portName - 1);
        req.linkKind = LINK_SERIAL;
        req.baudIndex = 2;
        return ConnectDevice(&proto, &req);
    }

    // The port opened without a login, the identification set by hand: for
    // single commands under a chosen capability word, firmware and trait.
    bool open(uint32_t capabilities, uint8_t newFirmware = 1, int32_t trait = 0, uint8_t modelCode = MODEL_QR50,
              uint32_t retries = 3) {
        if (!sim.ok() || VSOpen(&proto, sim.path().c_str(), 9600) != 1) return false;
        opened_ = true;
        proto.activeRetries = retries;
        proto.connection.linkKind = LINK_SERIAL;
        proto.settings.capabilities = capabilities;
        proto.settings.newFirmware = newFirmware;
        proto.settings.trait = trait;
        proto.settings.modelCode = modelCode;
        proto.settings.version = 202;
        return true;
    }

    ~LoggerRig() {
        if (opened_) {
            proto.connection.linkKind = 0;  // opened by hand: no release dialogue
            VSClose(&proto);
        }
    }

    std::string logText() const { return Slurp(logPath); }
    // Every byte the logger received, after what was queued has gone out.
    std::string received() {
        sim.flush(500);
        return sim.received();
    }
    void clear() {
        sim.flush(500);
        sim.clearLog();
    }
    template <class F>
    auto withLogger(F&& f) -> decltype(f(std::declval<LoggerSim&>())) {
        return sim.locked([&] { return f(*logger); });
    }

    TempDir dir{"vorn-logger"};
    std::shared_ptr<LoggerSim> logger;
    Sim sim;
    std::string logPath;
    VornLog log;
    SOLQ5_Protocol proto;

private:
    bool opened_ = false;
};

}  // namespace sim
