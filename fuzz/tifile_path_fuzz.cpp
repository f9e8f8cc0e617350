// The firmware-file load on a real file: whatever the file holds, the load
// either refuses it and leaves the held image as it was, or holds a
// well-formed image, whatever its reset vector; the check of the reset
// vector then classes it. The first byte picks the file's name (and so the
// kind and its address width) and the build's form; the rest is the file.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "loader/bsl_image_check.h"
#include "loader/vorn_bsl.h"

namespace {

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

const char* const kNames[] = {"OS4 2-02.txt", "Release.txt", "QR5 1-20.txt", "8RA 2-50.txt"};

std::string Folder() {
    static std::string folder = [] {
        char templ[] = "/tmp/vorn-tifile-fuzz-XXXXXX";
        const char* made = mkdtemp(templ);
        if (made == nullptr) std::abort();
        return std::string(made);
    }();
    return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::string path = Folder() + "/" + kNames[data[0] % 4];
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return 0;
    std::fwrite(data + 1, 1, size - 1, f);
    std::fclose(f);

    static VornBSLHost host(nullptr);
    host.digitalSensorBuild = (data[0] & 4) ? 1 : 0;
    const char* heldText = host.imageText;
    const uint32_t heldLength = host.imageLength;
    const StatusCode r = BSLLoadTIFile(&host, path.c_str());
    if (r <= 0) {
        Check(host.imageText == heldText && host.imageLength == heldLength);
    } else {
        Check(r == 1 && host.imageOwned == 1);
        Check(host.imageText != nullptr && host.imageText[0] == '@');
        Check(std::strlen(host.imageText) == host.imageLength);
        for (uint32_t v : host.vectors) Check(v <= 0xFFFF);
        Check(std::strlen(host.firmwareName) <= 64);
        const uint32_t reset = host.vectors[kVectorCount - 1];
        const ResetVectorFault fault = HeldImageResetFault(host.imageText, host.imageLength, host.vectors);
        Check((fault == ResetVectorFault::Erased) == (reset == 0xFFFF));
        Check((fault == ResetVectorFault::OddAddress) == (reset != 0xFFFF && reset % 2 != 0));
        if (reset >= kLoaderWindowStart && reset < kWindowResume && reset % 2 == 0) {
            Check(fault == ResetVectorFault::None);
        }
    }
    std::remove(path.c_str());
    return 0;
}
