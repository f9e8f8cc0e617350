// A loader host wired to the simulated loader over a pty.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "loader/loader_test_util.h"
#include "loader/vorn_bsl.h"
#include "sim/sim_core.h"
#include "sim/sim_loader.h"

namespace loadertest {

struct ProgressCall {
    uint32_t total, done, phase;
    char kind;
    bool operator==(const ProgressCall& o) const {
        return std::tie(total, done, phase, kind) == std::tie(o.total, o.done, o.phase, o.kind);
    }
};

inline std::ostream& operator<<(std::ostream& os, const ProgressCall& c) {
    return os << "(" << c.total << "," << c.done << "," << c.phase << "," << c.kind << ")";
}

struct ProgressLog {
    std::vector<ProgressCall> calls;
    int stopAt = -1;  // answer 0 at this call (0-based)

    static uint8_t Record(void* context, uint32_t total, uint32_t done, uint32_t phase, char kind) {
        auto* self = static_cast<ProgressLog*>(context);
        self->calls.push_back({total, done, phase, kind});
        return int(self->calls.size()) - 1 == self->stopAt ? 0 : 1;
    }
};

struct LoaderRig {
    explicit LoaderRig(sim::LoaderConfig config = {}, VornLog* log = nullptr)
        : loader(std::make_shared<sim::LoaderFarEnd>(std::move(config))),
          s(loader, loader->config.start == sim::LoaderState::Firmware ? 9600 : loader->config.loaderBaud),
          host(log) {
        EXPECT_TRUE(s.ok());
        host.progress = &ProgressLog::Record;
        host.progressContext = &progress;
    }

    // The state BSLConnect leaves: port open at the loader's rate, attached.
    void attach(uint32_t tries = 3) {
        ASSERT_EQ(VSOpen(&host, s.path().c_str(), loader->config.loaderBaud), 1);
        host.attached = 1;
        host.tries = tries;
        host.reportProgress = 1;
    }

    // Loads a TI-TXT text as the held image.
    void hold(const std::string& tiText, const std::string& name = "Release.txt") {
        WriteFile(dir.file(name), tiText);
        ASSERT_EQ(BSLLoadTIFile(&host, dir.file(name).c_str()), 1);
    }

    // Every byte of the held image and its vectors is in the simulated flash.
    void expectFlashHoldsImage() {
        const auto bytes = DecodeHeld(host.imageText);
        size_t mismatches = 0;
        s.locked([&] {
            for (const auto& [address, value] : bytes) {
                if (loader->flash[address] != value && ++mismatches < 5)
                    ADD_FAILURE() << std::hex << "flash at 0x" << address << " is 0x" << int(loader->flash[address])
                                  << ", image 0x" << int(value);
            }
            for (uint32_t i = 0; i < 16; ++i) {
                const uint32_t word = loader->flash[0xFFE0 + 2 * i] | loader->flash[0xFFE1 + 2 * i] << 8;
                EXPECT_EQ(word, host.vectors[i]) << "vector " << i;
            }
        });
        EXPECT_EQ(mismatches, 0u);
    }

    // Flash written outside the loader's window lies in segments the host erased.
    void expectWritesWereErased() {
        s.locked([&] {
            size_t outside = 0;
            for (uint32_t a = 0; a < loader->written.size(); ++a) {
                if (!loader->written[a] || sim::LoaderFarEnd::InLoaderWindow(a)) continue;
                ++outside;
                const uint32_t segment = (a >= 0x1000 && a < 0x1100) ? (a & ~63u) : (a & ~511u);
                if (!loader->erasedSegments.count(segment)) {
                    ADD_FAILURE() << std::hex << "written at 0x" << a << " in a segment never erased";
                    return;
                }
            }
            EXPECT_GT(outside, 0u);
        });
    }

    TempDir dir{"vorn-loader"};
    ProgressLog progress;
    std::shared_ptr<sim::LoaderFarEnd> loader;
    sim::Sim s;
    VornBSLHost host;
};

// A small image: 600 bytes at 0x02400 (blocks of 512, 512 and 176 digits),
// 100 bytes at 0x10000, one word at 0x0FE00, and vectors.
inline std::string SmallImage() {
    std::string t = "@2400\n";
    for (int i = 0; i < 600; ++i) {
        char b[4];
        std::snprintf(b, sizeof b, "%02X", (i * 7 + 3) & 0xFF);
        t += b;
        t += (i % 16 == 15) ? "\n" : " ";
    }
    t += "\n@10000\n";
    for (int i = 0; i < 100; ++i) {
        char b[4];
        std::snprintf(b, sizeof b, "%02X ", (i * 13 + 1) & 0xFF);
        t += b;
    }
    t += "\n@FE00\n12 34\n@FFE0\n";
    for (int i = 0; i < 16; ++i) t += "00 24 ";
    t += "\nq\n";
    return t;
}

}  // namespace loadertest
