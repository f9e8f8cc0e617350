// Sensor reply parsing on arbitrary bytes, as the exchange hands them over:
// at most 127 characters in a 128-character buffer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "sdi12/vorn_sdi12.h"
#include "sdi12/vorn_sdi12_reply.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Exactly sized copies, so reading past the reply shows up under ASan.
    const size_t len = size < kSDIReplySize - 1 ? size : kSDIReplySize - 1;
    char* reply = static_cast<char*>(std::malloc(len ? len : 1));
    if (len) std::memcpy(reply, data, len);

    SDIIdentity id = SDIParseIdentification(reply, len);
    if (std::strlen(id.identification) > kSDIIdentificationMax) std::abort();
    if (id.version > 999) std::abort();
    if (std::strchr(id.identification, '\r') || std::strchr(id.identification, '\n')) std::abort();

    uint8_t type = SDIParseType(reply, len);
    if (type != 0 && (type < 0x20 || type == ' ')) std::abort();
    SDITypeFromIdentification(id.identification);

    char calibration[kSDICalibrationMax + 1];
    SDIParseCalibration(reply, len, calibration);
    if (std::strlen(calibration) > kSDICalibrationMax) std::abort();
    if (std::strchr(calibration, '\r') || std::strchr(calibration, '\n')) std::abort();

    SDIReplyHolds(reply, len, "OK");
    SDIReplyHolds(reply, len, "No BSL");

    // The same bytes as a text to send, when they hold a terminator.
    if (std::memchr(data, 0, size)) {
        bool sendable = SDITextSendable(reinterpret_cast<const char*>(data));
        if (sendable && std::strchr(reinterpret_cast<const char*>(data), '!')) std::abort();
    }

    char name[kSDINameSize];
    SDISensorName(type, name);
    if (name[kSDINameSize - 1] != 0) std::abort();

    std::free(reply);
    return 0;
}
