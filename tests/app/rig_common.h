// What the headless update rigs of both builds share: the repository's
// stand-in firmware files, a TI-TXT decoder written from the format (not from
// the loader's code), and a view that keeps the bar's positions and the
// status and connect texts in order.
#pragma once

#include <cctype>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "app_fakes.h"
#include "app_fixture.h"

namespace rigtest {

// A file of the repository's firmware folder, found from this source.
inline std::string FirmwareFile(const std::string& name) {
    const std::filesystem::path here(__FILE__);
    return (here.parent_path().parent_path().parent_path() / "firmware" / name).string();
}

// Address -> byte of a TI-TXT text, vectors included.
inline std::map<uint32_t, uint8_t> DecodeTIText(const std::string& text) {
    std::map<uint32_t, uint8_t> bytes;
    uint32_t address = 0;
    size_t i = 0;
    auto hex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
    while (i < text.size() && text[i] != 'q') {
        if (text[i] == '@') {
            size_t end = i + 1;
            while (end < text.size() && hex(text[end])) ++end;
            address = static_cast<uint32_t>(std::stoul(text.substr(i + 1, end - i - 1), nullptr, 16));
            i = end;
        } else if (hex(text[i]) && i + 1 < text.size() && hex(text[i + 1])) {
            bytes[address++] = static_cast<uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16));
            i += 2;
        } else {
            ++i;
        }
    }
    return bytes;
}

// Every file below folder but `except` (the diagnostics log), with its bytes.
inline std::map<std::string, std::string> FolderFiles(const std::string& folder, const std::string& except) {
    std::map<std::string, std::string> out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder)) {
        if (e.is_regular_file() && e.path() != except) out[e.path().string()] = ReadFile(e.path().string());
    }
    return out;
}

// Keeps every position the bar takes and every status and connect text, in order.
struct TraceView : FakeView {
    std::vector<int> trace;
    std::vector<std::string> statuses;
    std::vector<std::string> connectLabels;
    void SetProgress(int p) override {
        FakeView::SetProgress(p);
        trace.push_back(progress);
    }
    void StepProgress(int d) override {
        FakeView::StepProgress(d);
        trace.push_back(progress);
    }
    void SetLabel(LabelId id, const std::string& t) override {
        FakeView::SetLabel(id, t);
        if (id == LabelId::Status) statuses.push_back(t);
        if (id == LabelId::Connect) connectLabels.push_back(t);
    }
};

}  // namespace rigtest
