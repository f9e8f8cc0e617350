// The host's share of one command exchange: purge, write, wait for the
// prompt, read, against a pty peer that answers at once.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <thread>
#include <vector>

#include "serial/vorn_serial.h"
#include "sim/pty_peer.h"

namespace {

using Clock = std::chrono::steady_clock;

// Answers on the pty's other side: each time a carriage return arrives it writes a version line
// and the '>' prompt at once, so the time measured is the host's own work.
class Responder {
public:
    Responder() {
        thread_ = std::thread([this] {
            while (!stop_) {
                // The 50 bounds each read so the loop returns often enough to see stop_.
                std::string got = peer_.readUntil('\r', 50);
                if (got.find('\r') != std::string::npos) peer_.write("OS4 2.02\r>");
            }
        });
    }
    // stop_ is set before the join so the thread leaves its loop within one read round; without it
    // the join would wait forever.
    ~Responder() {
        stop_ = true;
        thread_.join();
    }
    const std::string& path() const { return peer_.slavePath(); }

private:
    // Declared before thread_, so the peer exists before the thread uses it and is destroyed only
    // after the join in the destructor.
    sim::PtyPeer peer_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// CPU time charged to the calling thread alone, set beside wall time below.
double ThreadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

void BM_RoundTrip(benchmark::State& state) {
    Responder responder;
    VornSerial rec{};
    if (VSOpen(&rec, responder.path().c_str(), 9600) != 1) {
        state.SkipWithError("open failed");
        return;
    }
    std::vector<double> samples;
    char reply[64];
    for (auto _ : state) {
        auto t0 = Clock::now();
        uint32_t n = 0;
        VSPurge(&rec, 1);
        VSWrite(&rec, "get -ver\r", 9, &n);
        // VSWait returns the character it waited for once seen; any other result means no prompt
        // within 1000 ms.
        if (VSWait(&rec, 1000, '>') != '>') {
            state.SkipWithError("no prompt");
            break;
        }
        VSRead(&rec, reply, sizeof reply, &n);
        samples.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
        benchmark::DoNotOptimize(reply);
    }
    VSClose(&rec);
    if (!samples.empty()) {
        // Median by partial sort: with 5 samples, index 2 holds the middle value.
        std::nth_element(samples.begin(), samples.begin() + samples.size() / 2, samples.end());
        state.counters["median_us"] = samples[samples.size() / 2];
    }
}
BENCHMARK(BM_RoundTrip)->UseRealTime()->Unit(benchmark::kMicrosecond);

// A wait on a silent line must sleep in the kernel, not spin.
void BM_IdleWait(benchmark::State& state) {
    sim::PtyPeer peer;
    VornSerial rec{};
    if (VSOpen(&rec, peer.slavePath().c_str(), 9600) != 1) {
        state.SkipWithError("open failed");
        return;
    }
    double cpu = 0, wall = 0;
    for (auto _ : state) {
        double c0 = ThreadCpuSeconds();
        auto t0 = Clock::now();
        benchmark::DoNotOptimize(VSWait(&rec, 150, '>'));
        wall += std::chrono::duration<double>(Clock::now() - t0).count();
        cpu += ThreadCpuSeconds() - c0;
    }
    VSClose(&rec);
    // A ratio near 0 means the 150 ms wait slept in the kernel; near 1 means the thread stayed
    // busy the whole time.
    state.counters["cpu_per_wall"] = wall > 0 ? cpu / wall : 0;
}
BENCHMARK(BM_IdleWait)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
