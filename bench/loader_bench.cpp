// The full-size upload to a simulated loader that answers at once. The pty
// has no wire time, so what is measured is the host's own cost per command
// (plus the pty round trip); the counters put it beside the wire time the
// same frames take at the kind's loader rate.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include "loader/vorn_bsl.h"
#include "sim/sim_core.h"
#include "sim/sim_loader.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t kLoaderBaud = 57600;

// Progress comes every 512 image characters, that is once per 'W' block:
// the gaps between the calls are the time per command.
struct Gaps {
    std::vector<double> us;
    Clock::time_point last{};
    static uint8_t Record(void* context, uint32_t, uint32_t, uint32_t phase, char) {
        auto* self = static_cast<Gaps*>(context);
        const auto now = Clock::now();
        if (phase == 1 && self->last != Clock::time_point{})
            self->us.push_back(std::chrono::duration<double, std::micro>(now - self->last).count());
        self->last = now;
        return 1;
    }
};

void BM_FullUpload(benchmark::State& state) {
    sim::LoaderConfig config;
    config.start = sim::LoaderState::Connected;
    config.loaderBaud = kLoaderBaud;
    config.replyDelayMs = 0;
    auto loader = std::make_shared<sim::LoaderFarEnd>(config);
    sim::Sim s(loader, kLoaderBaud);
    VornBSLHost host(nullptr);
    if (!s.ok() || host.status != 0 || VSOpen(&host, s.path().c_str(), kLoaderBaud) != 1) {
        state.SkipWithError("no pty or no image");
        return;
    }
    host.attached = 1;
    host.tries = 3;
    host.reportProgress = 1;
    Gaps gaps;
    host.progress = &Gaps::Record;
    host.progressContext = &gaps;
    if (BSLEraseFlash(&host, 0x2100, 0x1FF00, 1) <= 0) {
        state.SkipWithError("erase failed");
        return;
    }

    size_t frames = 0;
    size_t bytes = 0;
    for (auto _ : state) {
        const size_t framesBefore = s.locked([&] { return loader->frames(); });
        const size_t bytesBefore = s.locked([&] { return loader->frameBytes; });
        gaps.last = {};
        // Rewriting the same image needs no new erase (the flash takes equal bytes).
        if (BSLSendFirmware(&host, 1) <= 0) {
            state.SkipWithError("upload failed");
            break;
        }
        frames = s.locked([&] { return loader->frames(); }) - framesBefore;
        bytes = s.locked([&] { return loader->frameBytes; }) - bytesBefore;
    }
    BSLDisconnect(&host);

    std::vector<double> us = gaps.us;
    double median = 0;
    if (!us.empty()) {
        std::nth_element(us.begin(), us.begin() + us.size() / 2, us.end());
        median = us[us.size() / 2];
    }
    // Ten bits per byte on the wire (start, eight data, stop).
    const double wireMs = double(bytes) * 10.0 * 1000.0 / kLoaderBaud;
    state.counters["frames"] = double(frames);
    state.counters["wire_bytes"] = double(bytes);
    state.counters["wire_ms_at_57600"] = wireMs;
    state.counters["cmd_median_us"] = median;
    state.counters["overhead_pct_at_57600"] = wireMs > 0 ? 100.0 * double(frames) * median / 1000.0 / wireMs : 0;
}

BENCHMARK(BM_FullUpload)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
