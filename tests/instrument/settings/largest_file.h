// The largest settings file the reader accepts, for kind 15: every
// instrument key, 1000 user and 1000 equation records of full length, and
// empty lines in between, up to exactly kSettingsFileMax bytes. The filler
// sits before the records so that each record key lies far into the text.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "instrument/settings/file_format.h"
#include "instrument/vorn_records.h"
#include "instrument/vp_inst_fields.h"

namespace itest {

struct LargestFile {
    std::string text;
    std::vector<std::string> users;
    std::vector<std::string> eqns;
};

inline LargestFile LargestOs4File() {
    LargestFile f;
    auto line = [&f](const std::string& key, const std::string& value) { f.text += key + "=\"" + value + "\"\r\n"; };
    f.text = std::string(kSettingsFileHeader) + "\r\n\r\n";
    line("type", "OS4");
    size_t n = 0;
    const InstField* fields = InstFields(&n);
    for (size_t i = 0; i < n; ++i) {
        const InstField& fd = fields[i];
        switch (fd.kind) {
            case InstFieldKind::Text: line(fd.key, "t" + std::to_string(i)); break;
            case InstFieldKind::Number: line(fd.key, std::to_string(i)); break;
            case InstFieldKind::Hadj:
                line("tau", "5");
                line("hadj", "1.5");
                break;
            default: break;
        }
    }
    auto record = [](const char* word, int i) {
        char head[16];
        std::snprintf(head, sizeof head, "%s %04d ", word, i);
        std::string t = head;
        while (t.size() < static_cast<size_t>(kRecordTextMax)) t += static_cast<char>('a' + (t.size() + i) % 26);
        return t;
    };
    std::string records;
    for (int i = 0; i < kMaxRecords; ++i) {
        char key[16];
        std::snprintf(key, sizeof key, "user%02d", i);
        f.users.push_back(record("user", i));
        records += std::string(key) + "=\"" + f.users.back() + "\"\r\n";
    }
    for (int i = 0; i < kMaxRecords; ++i) {
        char key[16];
        std::snprintf(key, sizeof key, "eqn%02d", i);
        f.eqns.push_back(record("eqn", i));
        records += std::string(key) + "=\"" + f.eqns.back() + "\"\r\n";
    }
    // Empty lines as filler: the most line starts a file of this size can
    // hold, each of them a place a key could begin.
    const size_t target = static_cast<size_t>(kSettingsFileMax) - records.size();
    if ((target - f.text.size()) % 2 != 0) line("p", "1");
    while (f.text.size() < target) f.text += "\r\n";
    f.text += records;
    return f;
}

}  // namespace itest
