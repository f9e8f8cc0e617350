// The logger get-reply rules on arbitrary replies: no read past the reply
// (it is handed over without a terminator), no write past a field, and the
// results each rule promises.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "protocol/logger_commands.h"

namespace {

// Aborts so the fuzzer records the input as a crash.
void Check(bool ok) {
    if (!ok) std::abort();
}

// Looks at maxChars + 1 bytes, exactly the dst buffer allocated below, for a terminating NUL.
bool Terminated(const char* dst, size_t maxChars) { return std::memchr(dst, 0, maxChars + 1) != nullptr; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    // The rules are tried with field sizes 0 to 69.
    const size_t maxChars = data[0] % 70;
    // With the high bit set, 0 to 127 more bytes count as received than are handed over.
    const uint32_t extra = data[1] & 0x80 ? data[1] & 0x7F : 0;  // bytes DeviceCommand cut off
    const size_t len = size - 2;
    // Exactly the reply's bytes, so an over-read hits the sanitizer.
    std::unique_ptr<char[]> reply(new char[len ? len : 1]);
    if (len) std::memcpy(reply.get(), data + 2, len);
    const uint32_t received = static_cast<uint32_t>(len) + extra;

    using TextRule = StatusCode (*)(const char*, size_t, uint32_t, char*, size_t, bool*);
    const TextRule rules[] = {LoggerReadText, LoggerReadLine, LoggerReadWord};
    for (TextRule rule : rules) {
        std::unique_ptr<char[]> dst(new char[maxChars + 1]);
        std::memset(dst.get(), 0, maxChars + 1);
        bool cut = false;
        StatusCode rc = rule(reply.get(), len, received, dst.get(), maxChars, &cut);
        Check(rc == 1 || rc == ERR_UNEXPECTED_REPLY || rc == ERR_EMPTY_ANSWER);
        Check(Terminated(dst.get(), maxChars));
        // A success must leave a non-empty text within maxChars that holds no carriage return.
        if (rc == 1) Check(dst[0] != 0 && std::strlen(dst.get()) <= maxChars);
        for (size_t i = 0; rc == 1 && dst[i]; ++i) Check(dst[i] != '\r');
    }

    int32_t i = 0;
    for (int afterCR = 0; afterCR < 2; ++afterCR) {
        StatusCode rc = LoggerReadInt(reply.get(), len, afterCR, &i);
        Check(rc == 1 || rc == ERR_UNEXPECTED_REPLY);
    }
    double d = 0.0;
    if (LoggerReadReal(reply.get(), len, &d) == 1) Check(std::isfinite(d));

    uint32_t values[11] = {};
    // Eleven slots are offered, so the count must lie in 0..11.
    const int n = LoggerReadUnsigned(reply.get(), len, values, 11);
    Check(n >= 0 && n <= 11);

    // Slots past the requested pairs keep the sentinel 7, which proves the rule writes only its
    // first pairs entries.
    for (int pairs : {1, 5}) {
        uint8_t slopes[5] = {7, 7, 7, 7, 7};
        uint8_t offsets[5] = {7, 7, 7, 7, 7};
        int count = -1;
        uint32_t check = 0;
        StatusCode rc = LoggerReadADC(reply.get(), len, pairs, slopes, offsets, &count, &check);
        Check(rc == 1 || rc == ERR_FAILED || rc == ERR_UNEXPECTED_REPLY);
        Check(count >= 0 && count <= 11);
        for (int k = pairs; k < 5; ++k) Check(slopes[k] == 7 && offsets[k] == 7);
        if (rc == 1) {
            unsigned sum = 0;
            for (int k = 0; k < pairs; ++k) {
                Check(slopes[k] != 0 && slopes[k] != 255 && offsets[k] != 0 && offsets[k] != 255);
                sum += slopes[k] + offsets[k];
            }
            // On success, check equals the byte sum of slopes and offsets; slope 200 and offset
            // 100 give 300 % 256 = 44.
            Check(sum % 256 == check);
        }
    }

    std::string text(reply.get(), len);
    (void)LoggerHasControl(text.c_str(), maxChars);
    if (len >= sizeof(double)) {
        double v;
        // The first eight reply bytes read as a double may be NaN, infinite or denormal; the
        // formatted text must still start with a sign.
        std::memcpy(&v, reply.get(), sizeof v);
        std::string s = LoggerFormatDegrees(v);
        Check(!s.empty() && (s[0] == '+' || s[0] == '-'));
    }
    return 0;
}
