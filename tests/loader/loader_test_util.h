// Shared by the loader tests: a temp folder per test, file helpers, and an
// independent decoder of the held text form.
#pragma once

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
