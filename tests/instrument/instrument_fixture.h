// A Vorn_protocol on a simulated instrument over a pty, reached through the
// real serial layer, with its own log file (traffic level) in its own temp
// folder.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "instrument/vorn_instrument.h"
#include "sim/sim_core.h"
#include "sim/sim_kinds.h"
#include "sim/sim_os4.h"
#include "sim/test_support.h"

namespace itest {

using sim::Slurp;
using sim::TempDir;

// A record set's texts, in order.
inline std::vector<std::string> RecordTexts(const RecordSet& s) {
    std::vector<std::string> out;
    for (int32_t i = 0; i < s.count; ++i) out.emplace_back(s.records[i].text);
    return out;
}

// Fills s with one record a text.
inline void FillRecords(RecordSet* s, const std::vector<std::string>& texts) {
    ASSERT_EQ(RecordSetAllocate(s, static_cast<int32_t>(texts.size())), 1);
    for (size_t i = 0; i < texts.size(); ++i) std::strncpy(s->records[i].text, texts[i].c_str(), kRecordTextMax);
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

    TempDir dir{"vorn-instrument"};
    std::shared_ptr<Inst> inst;
    sim::Sim sim;
    std::string logPath;
    VornLog log;
    Vorn_protocol vp;
    DeviceTypeRecord type{};
};

}  // namespace itest
