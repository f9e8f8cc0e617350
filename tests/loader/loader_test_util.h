// Shared by the loader tests: a temp folder per test, file helpers, and an
// independent decoder of the held text form.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "sim/test_support.h"

namespace loadertest {

using sim::Slurp;
using sim::TempDir;

inline void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Address -> byte of a held text ("@AAAAA" then high-byte-first words).
// Written from the format's description, not from the loader's code.
inline std::map<uint32_t, uint8_t> DecodeHeld(const std::string& text) {
    std::map<uint32_t, uint8_t> bytes;
    uint32_t address = 0;
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] == '@') {
            address = uint32_t(std::stoul(text.substr(i + 1, 5), nullptr, 16));
            i += 6;
            continue;
        }
        const std::string word = text.substr(i, 4);
        const unsigned value = unsigned(std::stoul(word, nullptr, 16));
        bytes[address] = uint8_t(value & 0xFF);
        bytes[address + 1] = uint8_t(value >> 8);
        address += 2;
        i += 4;
    }
    return bytes;
}

// What a load must make of the bytes a file gives (address -> byte), by
// address alone, for files with no section that starts in the loader's
// window (0xFA00 up to 0xFDFF; such a section is left out whole): a range
// that runs into the window from below leaves out 0xFA00 up to 0xFE00, the
// words from 0xFFE0 to 0xFFFF are the vectors, every other byte is data.
struct ExpectedLoad {
    std::map<uint32_t, uint8_t> data;
    uint32_t vectors[16];
};

inline ExpectedLoad ExpectLoadOf(const std::map<uint32_t, uint8_t>& input) {
    ExpectedLoad e;
    for (uint32_t& v : e.vectors) v = 0xFFFF;
    for (const auto& [a, v] : input) {
        if (a >= 0xFA00 && a < 0xFE00) continue;
        if (a >= 0xFFE0 && a <= 0xFFFF) continue;
        e.data[a] = v;
    }
    for (uint32_t i = 0; i < 16; ++i) {
        const uint32_t a = 0xFFE0 + 2 * i;
        if (input.count(a) && input.count(a + 1)) e.vectors[i] = input.at(a) | uint32_t(input.at(a + 1)) << 8;
    }
    return e;
}

// The held image and vectors are exactly the expected ones; a held byte that
// the file did not give is the 0xFF pad after an odd-length piece.
inline void ExpectHeld(const ExpectedLoad& e, const std::string& heldText, const uint32_t* vectors) {
    const auto held = DecodeHeld(heldText);
    for (uint32_t i = 0; i < 16; ++i) EXPECT_EQ(vectors[i], e.vectors[i]) << "vector " << i;
    size_t missing = 0;
    for (const auto& [a, v] : e.data) {
        auto it = held.find(a);
        if (it == held.end() || it->second != v) {
            if (++missing < 5) ADD_FAILURE() << std::hex << "byte at 0x" << a << " missing or changed";
        }
    }
    EXPECT_EQ(missing, 0u);
    for (const auto& [a, v] : held) {
        if (e.data.count(a)) continue;
        EXPECT_EQ(v, 0xFF) << std::hex << "stray byte at 0x" << a;
        EXPECT_TRUE(e.data.count(a - 1)) << std::hex << "stray byte at 0x" << a;
    }
}

// The repository's stand-in firmware file, found from this source's place.
inline std::string StandInFile() {
    std::filesystem::path here(__FILE__);
    return (here.parent_path().parent_path().parent_path() / "firmware" / "OS4 2-02.txt").string();
}

}  // namespace loadertest

namespace loadertest {

// A readable parameterized-test name from a case's description.
inline std::string CaseName(const std::string& what) {
    std::string out;
    for (char c : what) out += (std::isalnum(static_cast<unsigned char>(c)) ? c : '_');
    return out.empty() ? "case" : out;
}

}  // namespace loadertest
