// Cross-check of the TI-TXT reader against an independent writer: srecord's
// srec_cat writes TI-TXT files from generated binary data; each must load
// with the same bytes at the same addresses.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "loader/loader_test_util.h"
#include "loader/vorn_bsl.h"

using loadertest::TempDir;

namespace {

struct Range {
    uint32_t address;
    uint32_t length;
};

struct SrecCase {
    const char* what;
    std::vector<Range> ranges;
    unsigned seed;
};

void PrintTo(const SrecCase& c, std::ostream* os) { *os << c.what; }

bool HaveSrecCat() { return std::system("command -v srec_cat >/dev/null 2>&1") == 0; }

class SrecordCrossCheck : public ::testing::TestWithParam<SrecCase> {};

TEST_P(SrecordCrossCheck, LoadsTheSameBytes) {
    if (!HaveSrecCat()) GTEST_SKIP() << "srec_cat (Debian package srecord) is not installed";
    const SrecCase& c = GetParam();
    TempDir dir;
    std::mt19937 rng(c.seed);
    std::map<uint32_t, uint8_t> input;
    std::string cmd = "srec_cat";
    for (size_t i = 0; i < c.ranges.size(); ++i) {
        const Range& r = c.ranges[i];
        std::string bin(r.length, '\0');
        for (char& b : bin) b = char(rng() & 0xFF);
        const std::string path = dir.file("part" + std::to_string(i) + ".bin");
        loadertest::WriteFile(path, bin);
        for (uint32_t k = 0; k < r.length; ++k) input[r.address + k] = uint8_t(bin[k]);
        char offset[32];
        std::snprintf(offset, sizeof offset, "0x%X", r.address);
        cmd += " '" + path + "' -binary -offset " + offset;
    }
    const std::string ti = dir.file("Release.txt");
    cmd += " -o '" + ti + "' -TI-TXT";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;

    VornBSLHost host(nullptr);
    ASSERT_EQ(BSLLoadTIFile(&host, ti.c_str()), 1) << loadertest::Slurp(ti).substr(0, 400);
    const auto held = loadertest::DecodeHeld(host.imageText);

    // What the loader must take: the vectors from 0xFFE0 on, nothing of the
    // loader's own 0xFA00 up to the vectors, every other byte as data.
    for (uint32_t i = 0; i < 16; ++i) {
        const uint32_t a = 0xFFE0 + 2 * i;
        uint32_t expected = 0xFFFF;
        if (input.count(a) && input.count(a + 1)) expected = input[a] | uint32_t(input[a + 1]) << 8;
        EXPECT_EQ(host.vectors[i], expected) << "vector " << i;
    }
    size_t data = 0;
    for (const auto& [a, v] : input) {
        if (a >= 0xFA00 && a < 0x10000) {
            EXPECT_EQ(held.count(a), 0u) << std::hex << "window byte 0x" << a << " sent as data";
            continue;
        }
        ++data;
        auto it = held.find(a);
        ASSERT_NE(it, held.end()) << std::hex << "byte at 0x" << a << " missing";
        ASSERT_EQ(it->second, v) << std::hex << "byte at 0x" << a;
    }
    // Anything else held is the pad byte after an odd-length range.
    for (const auto& [a, v] : held) {
        if (input.count(a)) continue;
        EXPECT_EQ(v, 0xFF) << std::hex << a;
        EXPECT_TRUE(input.count(a - 1)) << std::hex << "stray byte at 0x" << a;
    }
    EXPECT_GT(data, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Generated, SrecordCrossCheck,
    ::testing::Values(
        SrecCase{"several sections and vectors",
                 {{0x2400, 1000}, {0x5000, 333}, {0x10000, 700}, {0x1F000, 4097}, {0xFFE0, 32}},
                 1},
        // Contiguous ranges come out as one section: code, the loader's
        // window, the vectors and the flash above in one.
        SrecCase{"merged range across the window", {{0xF000, 0x1400}}, 2},
        SrecCase{"merged vectors and upper flash", {{0x3000, 64}, {0xFFE0, 32}, {0x10000, 300}}, 3},
        SrecCase{"reset vector only, odd lengths", {{0x2101, 77}, {0x8000, 1}, {0x12345, 9}, {0xFFFE, 2}}, 4},
        SrecCase{"full-size layout", {{0x2400, 54700}, {0x10000, 65372}, {0xFFE0, 32}}, 5}),
    [](const auto& tp) { return loadertest::CaseName(tp.param.what); });

TEST(SrecordCrossCheck, RandomRanges) {
    if (!HaveSrecCat()) GTEST_SKIP() << "srec_cat (Debian package srecord) is not installed";
    std::mt19937 rng(20240611);
    for (int round = 0; round < 6; ++round) {
        // Non-overlapping ranges below the window and above 0x10000, plus the vectors.
        std::vector<Range> ranges;
        uint32_t a = 0x2000 + (rng() % 0x100);
        while (ranges.size() < 5 && a < 0xF000) {
            const uint32_t len = 1 + rng() % 900;
            ranges.push_back({a, len});
            a += len + 1 + rng() % 300;
        }
        a = 0x10000 + (rng() % 0x1000);
        for (int i = 0; i < 3; ++i) {
            const uint32_t len = 1 + rng() % 2000;
            ranges.push_back({a, len});
            a += len + rng() % 200;
        }
        ranges.push_back({0xFFE0, 32});
        SCOPED_TRACE(round);
        TempDir dir;
        std::string cmd = "srec_cat";
        std::map<uint32_t, uint8_t> input;
        for (size_t i = 0; i < ranges.size(); ++i) {
            std::string bin(ranges[i].length, '\0');
            for (char& b : bin) b = char(rng() & 0xFF);
            const std::string path = dir.file("p" + std::to_string(i) + ".bin");
            loadertest::WriteFile(path, bin);
            for (uint32_t k = 0; k < ranges[i].length; ++k) input[ranges[i].address + k] = uint8_t(bin[k]);
            cmd += " '" + path + "' -binary -offset " + std::to_string(ranges[i].address);
        }
        const std::string ti = dir.file("Release.txt");
        ASSERT_EQ(std::system((cmd + " -o '" + ti + "' -TI-TXT").c_str()), 0);
        VornBSLHost host(nullptr);
        ASSERT_EQ(BSLLoadTIFile(&host, ti.c_str()), 1);
        const auto held = loadertest::DecodeHeld(host.imageText);
        for (const auto& [addr, v] : input) {
            if (addr >= 0xFFE0 && addr < 0x10000) continue;
            auto it = held.find(addr);
            ASSERT_TRUE(it != held.end() && it->second == v) << std::hex << addr;
        }
        EXPECT_EQ(host.vectors[15], input[0xFFFE] | uint32_t(input[0xFFFF]) << 8);
    }
}

}  // namespace
