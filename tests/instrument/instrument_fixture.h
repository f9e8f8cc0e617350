// A Vorn_protocol on a simulated instrument over a pty, reached through the
// real serial layer, with its own log file (traffic level) in its own temp
// folder.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "instrument/vorn_instrument.h"
#include "sim/sim_core.h"
#include "sim/sim_kinds.h"
#include "sim/sim_os4.h"

namespace itest {

class TempDir {
public:
    TempDir() {
        char tmpl[] = "/tmp/vorn-instrument-XXXXXX";
        if (mkdtemp(tmpl)) path_ = tmpl;
    }
    ~TempDir() {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

inline std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

template <class Inst = sim::Os4Instrument>
class Bench {
public:
    explicit Bench(std::shared_ptr<Inst> instrument = std::make_shared<Inst>(), uint32_t logLevel = LOG_TRAFFIC)
        : inst(std::move(instrument)),
          sim(inst, inst->profile.baud),
          logPath(dir.file("log.txt")),
          log(logPath.c_str(), logLevel, 1),
          vp(&log) {}
    ~Bench() { VPDisconnect(&vp, 0); }

    StatusCode connect(int32_t retries = 3) { return VPConnect(&vp, sim.path().c_str(), 2, retries, &type); }
    // Connects and forgets the commands of the connect.
    void connectQuiet(int32_t retries = 3) {
        ASSERT_TRUE(sim.ok());
        ASSERT_EQ(connect(retries), 1);
        sim.clearLog();
    }
    std::string logText() const { return Slurp(logPath); }
    template <class F>
    auto withInst(F&& f) {
        return sim.locked([&] { return f(*inst); });
    }

    TempDir dir;
    std::shared_ptr<Inst> inst;
    sim::Sim sim;
    std::string logPath;
    VornLog log;
    Vorn_protocol vp;
    DeviceTypeRecord type{};
};

}  // namespace itest
