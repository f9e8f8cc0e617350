// Helpers for the settings-file tests: a seal key of the test's own (in its
// temp folder, with a machine id of its own), and file text in and out.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "instrument/instrument_fixture.h"
#include "instrument/settings/file_choice.h"
#include "instrument/settings/file_format.h"
#include "instrument/settings/lock.h"
#include "instrument/settings/store.h"
#include "platform/secret_seal.h"

namespace itest {

// Points the seal at a key folder and machine id inside dir for its lifetime.
class SealSandbox {
public:
    explicit SealSandbox(const TempDir& dir, const std::string& keys = "keys")
        : machine_(dir.file("machine-id")), keys_(dir.file(keys)) {
        writeMachineId("6f1c0de2a9b84e21b0d5c3a7e4f80912");
        plat::SealRedirect(keys_.c_str(), machine_.c_str());
    }
    ~SealSandbox() { plat::SealRedirect(nullptr, nullptr); }
    SealSandbox(const SealSandbox&) = delete;
    SealSandbox& operator=(const SealSandbox&) = delete;

    void writeMachineId(const std::string& id) const {
        std::ofstream out(machine_, std::ios::binary | std::ios::trunc);
        out << id << "\n";
    }
    // A fresh key of its own from now on.
    void useKeys(const std::string& folder) {
        keys_ = folder;
        plat::SealRedirect(keys_.c_str(), machine_.c_str());
    }

private:
    std::string machine_;
    std::string keys_;
};

inline void WriteText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// A file as the writer lays it out: header, empty line, then the lines.
inline std::string FileOf(const std::string& lines) { return std::string(kSettingsFileHeader) + "\r\n\r\n" + lines; }

// One key="value" line with its CR LF.
inline std::string Line(const std::string& key, const std::string& value) { return key + "=\"" + value + "\"\r\n"; }

// The text with every CR LF turned into LF alone, as an editor or a copy
// tool may write a file back.
inline std::string LfOnly(std::string text) {
    for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at)) text.erase(at, 1);
    return text;
}

// The value of key in a settings file's text ("" when it has none).
inline std::string ValueIn(const std::string& text, const std::string& key) {
    const std::string at = "\n" + key + "=\"";
    const size_t p = text.find(at);
    if (p == std::string::npos) return "";
    const size_t start = p + at.size();
    return text.substr(start, text.find('"', start) - start);
}

// The settings files in a folder (the folder's lock file is no settings file).
inline std::set<std::string> Names(const std::string& folder) {
    std::set<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        if (e.path().filename() != kSettingsLockName) out.insert(e.path().filename().string());
    return out;
}

}  // namespace itest
