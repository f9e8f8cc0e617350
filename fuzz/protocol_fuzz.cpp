// Reply parsers of the command protocol on arbitrary device text: the
// version reply's classification, the old firmware's "show" report, the
// kind catalogue's version reader and the bounded number readers.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "protocol/identification.h"
#include "protocol/kind_catalogue.h"
#include "protocol/reply_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // An exact-size copy without terminator: any read past the reply trips ASan.
    std::unique_ptr<char[]> exact(new char[size ? size : 1]);
    if (size) std::memcpy(exact.get(), data, size);
    const char* text = exact.get();
    const char* end = text + size;

    VersionLine line;
    VerReply kind = ClassifyVerReply(text, size, &line);
    if (kind == VerReply::Identified && std::strlen(line.versionText) >= sizeof line.versionText) __builtin_trap();

    SettingsRecord s{};
    uint32_t resets = 0;
    ShowReport info;
    ReadShowReport(text, size, &s, &resets, nullptr, &info);
    char name[9];
    ReadShowReport(text, size, &s, &resets, name, &info);
    if (std::strlen(s.deviceName) >= sizeof s.deviceName || std::strlen(s.versionText) >= sizeof s.versionText)
        __builtin_trap();

    std::string terminated(text, size);
    DeviceTypeRecord rec;
    if (ParseVersionString(terminated.c_str(), &rec) == 1 && rec.kind == KIND_UNKNOWN) __builtin_trap();
    if (std::strlen(rec.versionText) >= sizeof rec.versionText) __builtin_trap();

    int64_t n = 0;
    double d = 0;
    char word[16];
    ReplyReadInt(text, end, INT32_MIN, INT32_MAX, &n);
    ReplyReadReal(text, end, &d);
    ReplyCopyWord(text, end, word, sizeof word - 1, nullptr);
    int32_t version = 0;
    if (ReplyScanVersionNumber(text, end, &version) >= 2 && version < 0) __builtin_trap();
    return 0;
}
