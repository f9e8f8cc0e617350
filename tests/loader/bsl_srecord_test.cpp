// Cross-check of the TI-TXT reader against an independent writer: srecord's
// srec_cat writes TI-TXT files from generated binary data; each must load
// with the same bytes at the same addresses.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <utility>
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

// srec_cat writes the ranges (address, bytes) as one TI-TXT file at path;
// contiguous ones come out as one section. The bytes go into *input.
bool SrecCatWrite(const TempDir& dir, const std::vector<std::pair<uint32_t, std::string>>& ranges,
                  const std::string& path, std::map<uint32_t, uint8_t>* input) {
    std::string cmd = "srec_cat";
    for (size_t i = 0; i < ranges.size(); ++i) {
        const auto& [address, bin] = ranges[i];
        const std::string part = dir.file("part" + std::to_string(i) + ".bin");
        loadertest::WriteFile(part, bin);
        for (uint32_t k = 0; k < bin.size(); ++k) (*input)[address + k] = uint8_t(bin[k]);
        cmd += " '" + part + "' -binary -offset " + std::to_string(address);
    }
    cmd += " -o '" + path + "' -TI-TXT";
    return std::system(cmd.c_str()) == 0;
}

std::string RandomBytes(std::mt19937* rng, uint32_t length) {
    std::string bin(length, '\0');
    for (char& b : bin) b = char((*rng)() & 0xFF);
    return bin;
}

class SrecordCrossCheck : public ::testing::TestWithParam<SrecCase> {};

TEST_P(SrecordCrossCheck, LoadsTheSameBytes) {
    if (!HaveSrecCat()) GTEST_SKIP() << "srec_cat (Debian package srecord) is not installed";
    const SrecCase& c = GetParam();
    TempDir dir;
    std::mt19937 rng(c.seed);
    std::map<uint32_t, uint8_t> input;
    std::vector<std::pair<uint32_t, std::string>> ranges;
    for (const Range& r : c.ranges) ranges.emplace_back(r.address, RandomBytes(&rng, r.length));
    const std::string ti = dir.file("Release.txt");
    ASSERT_TRUE(SrecCatWrite(dir, ranges, ti, &input));

    VornBSLHost host(nullptr);
    ASSERT_EQ(BSLLoadTIFile(&host, ti.c_str()), 1) << loadertest::Slurp(ti).substr(0, 400);
    // Every byte by its own address: the vectors from 0xFFE0 on, nothing of
    // the loader's 0xFA00 up to 0xFE00, every other byte as data.
    const auto want = loadertest::ExpectLoadOf(input);
    EXPECT_GT(want.data.size(), 0u);
    loadertest::ExpectHeld(want, host.imageText, host.vectors);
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
        SrecCase{"full-size layout", {{0x2400, 54700}, {0xFE00, 2}, {0x10000, 65372}, {0xFFE0, 32}}, 5},
        // Code that runs on through the window to a word at 0xFE00, then the
        // vectors and the upper flash: one section from 0xE000 to 0x10400.
        SrecCase{"merged range with a word at 0xFE00", {{0xE000, 0x1E02}, {0xFE02, 0x1DE}, {0xFFE0, 0x420}}, 6}),
    [](const auto& tp) { return loadertest::CaseName(tp.param.what); });

// A range from 0xF9FE through 0xFE01 holds what its two ends written apart
// hold: a section at 0xF9FE and one at 0xFE00, none at the odd 0xFDFF.
TEST(SrecordCrossCheck, MergedRangeHoldsWhatItsEndsApartHold) {
    if (!HaveSrecCat()) GTEST_SKIP() << "srec_cat (Debian package srecord) is not installed";
    TempDir dir;
    std::mt19937 rng(7);
    const std::string range = RandomBytes(&rng, 0xFE02 - 0xF9FE);
    const std::string vectors = RandomBytes(&rng, 32);
    std::map<uint32_t, uint8_t> mergedInput, apartInput;
    ASSERT_TRUE(SrecCatWrite(dir, {{0xF9FE, range}, {0xFFE0, vectors}}, dir.file("merged.txt"), &mergedInput));
    ASSERT_TRUE(SrecCatWrite(dir,
                             {{0xF9FE, range.substr(0, 2)}, {0xFE00, range.substr(0xFE00 - 0xF9FE)}, {0xFFE0, vectors}},
                             dir.file("apart.txt"), &apartInput));
    ASSERT_EQ(loadertest::Slurp(dir.file("merged.txt")).find("@FE00"), std::string::npos);
    VornBSLHost merged(nullptr), apart(nullptr);
    ASSERT_EQ(BSLLoadTIFile(&merged, dir.file("merged.txt").c_str()), 1);
    ASSERT_EQ(BSLLoadTIFile(&apart, dir.file("apart.txt").c_str()), 1);
    const std::string held(merged.imageText);
    EXPECT_EQ(held.substr(0, 6), "@0F9FE");
    EXPECT_EQ(held.substr(10, 6), "@0FE00");
    EXPECT_EQ(held, std::string(apart.imageText));
    EXPECT_EQ(std::memcmp(merged.vectors, apart.vectors, sizeof apart.vectors), 0);
    loadertest::ExpectHeld(loadertest::ExpectLoadOf(mergedInput), held, merged.vectors);
}

// srec_cat's rewrite of the built-in image's file merges the vectors and the
// upper flash into one section; it loads as the file itself does.
TEST(SrecordCrossCheck, MergedRewriteOfTheBuiltInImage) {
    if (!HaveSrecCat()) GTEST_SKIP() << "srec_cat (Debian package srecord) is not installed";
    TempDir dir;
    const std::string merged = dir.file("OS4 2-02.txt");
    const std::string cmd =
        "srec_cat '" + loadertest::StandInFile() + "' -TI-TXT -o '" + merged + "' -TI-TXT 2>/dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    const std::string text = loadertest::Slurp(merged);
    ASSERT_NE(text.find("@FFE0"), std::string::npos);
    ASSERT_EQ(text.find("@10000"), std::string::npos) << "srec_cat no longer merges the ranges";
    VornBSLHost rewritten(nullptr);
    ASSERT_EQ(BSLLoadTIFile(&rewritten, merged.c_str()), 1);
    VornBSLHost builtIn(nullptr);
    EXPECT_EQ(loadertest::DecodeHeld(rewritten.imageText), loadertest::DecodeHeld(builtIn.imageText));
    EXPECT_EQ(std::memcmp(rewritten.vectors, builtIn.vectors, sizeof builtIn.vectors), 0);
    EXPECT_EQ(loadertest::DecodeHeld(builtIn.imageText).count(0xFE00), 1u);
}

// Data that a file gives twice: srec_cat refuses it, and so does the loader.
TEST(SrecordCrossCheck, DataGivenTwiceIsRefusedByBoth) {
    if (!HaveSrecCat()) GTEST_SKIP() << "srec_cat (Debian package srecord) is not installed";
    for (const char* text :
         {"@2400\n01 02 03 04\n@2402\nAA BB\n@FFFE\n00 44\nq\n", "@2400\n01 02\n@2400\n03 04\n@FFFE\n00 44\nq\n",
          "@2400\n01 02\n@FFFC\n11 22 33 44\n@FFFE\n00 44\nq\n",
          "@2400\n01 02\n@FB00\n11 22\n@FAF0\n00 11 22 33 44 55 66 77 88 99 AA BB CC DD EE FF 00 "
          "11\n@FFFE\n00 44\nq\n"}) {
        SCOPED_TRACE(text);
        TempDir dir;
        const std::string path = dir.file("Release.txt");
        loadertest::WriteFile(path, text);
        EXPECT_NE(std::system(("srec_cat '" + path + "' -TI-TXT -o /dev/null -TI-TXT 2>/dev/null").c_str()), 0);
        VornBSLHost host(nullptr);
        EXPECT_EQ(BSLLoadTIFile(&host, path.c_str()), ERR_FIRMWARE_FILE);
    }
}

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
        std::map<uint32_t, uint8_t> input;
        std::vector<std::pair<uint32_t, std::string>> parts;
        for (const Range& r : ranges) parts.emplace_back(r.address, RandomBytes(&rng, r.length));
        const std::string ti = dir.file("Release.txt");
        ASSERT_TRUE(SrecCatWrite(dir, parts, ti, &input));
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
