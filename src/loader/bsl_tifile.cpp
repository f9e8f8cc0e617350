/*
 * Turns a TI-TXT firmware file into a held-text image for the loader host, and writes the host's
 * image back out as TI-TXT. BSLLoadTICandidate reads the file and runs quick checks on it. It
 * takes a name, kind and version from the path and walks the text with WalkTIText into a buffer
 * sized by HeldTextBound and a vector table. A BSLImage is filled only when the walk succeeds, and
 * BSLCommitImage then hands the buffer's ownership to the host. Each refusal is logged through
 * Fail with the file and the reason.
 */
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "loader/vorn_bsl.h"
#include "platform/file_io.h"
#include "protocol/kind_catalogue.h"

namespace {

const char kTag[] = "VornBSL";

// The digital sensors' models: the sensor build takes them as the sensor
// kind; "QX-RB" can never match, since the prefix stops at its "-".
bool SensorModelPrefix(const char* prefix) {
    return std::strcmp(prefix, "8RA") == 0 || std::strcmp(prefix, "QX-RB") == 0 || std::strcmp(prefix, "8RB") == 0;
}

// kind is the first index from 1 whose InstrumentKindTable code equals the upper-cased prefix, or
// 0 when none matches or the prefix is too long. A sensor model with no table match becomes
// KIND_DIGITAL_SENSOR only in a digital sensor build, while sensorModel reports the match in any
// build. Example: "OS4 2-02.txt" gives the name "OS4 2.02", the prefix "OS4" and the version 202.
void NameKindVersion(const char* path, bool digitalSensor, char name[65], uint8_t* kind, int32_t* version,
                     uint8_t* sensorModel = nullptr) {
    FirmwareNameFromPath(path, name);
    *kind = 0;
    bool sensor = false;
    char prefix[32];
    if (FirmwareKindPrefix(name, prefix)) {
        for (int k = 1; k < kKindCount; ++k) {
            if (std::strcmp(prefix, InstrumentKindTable.code[k]) == 0) {
                *kind = uint8_t(k);
                break;
            }
        }
        sensor = *kind == 0 && SensorModelPrefix(prefix);
        if (sensor && digitalSensor) *kind = KIND_DIGITAL_SENSOR;
    }
    if (sensorModel != nullptr) *sensorModel = sensor ? 1 : 0;
    *version = FirmwareVersionFromName(name);
    FirmwareNameDotted(name);
}

// Unsigned subtraction before the cast keeps the result right across a wrap of the millisecond
// counter.
int32_t ElapsedMs(uint32_t start) { return int32_t(VSMilliseconds() - start); }

// Every refusal names the file and why at the error level, so the default
// log tells it; the level-10 line after a -100 is the reader's own.
StatusCode Fail(VornBSLHost* host, const char* path, StatusCode code, uint32_t start, const char* reason = nullptr) {
    // An empty reason, as TIRefusalText gives for a walk with no reason, falls back to the code's
    // default text.
    const bool why = reason != nullptr && reason[0] != '\0';
    if (code == ERR_FIRMWARE_FILE) {
        LogPrint(host->log, LOG_ERROR, kTag, "BSLLoadTIFile: file %s refused: %s", path,
                 why ? reason : "not a valid TI-Text file");
        LogPrint(host->log, LOG_MILESTONE, kTag, "BSLLoadTIFile: file %s is not a valid TI-Text file (%d ms)", path,
                 ElapsedMs(start));
    } else if (code == ERR_NO_MEMORY) {
        LogPrint(host->log, LOG_ERROR, kTag, "BSLLoadTIFile: file %s refused: %s", path,
                 why ? reason : "out of memory");
    } else {
        // The line with the code names no file.
        LogPrint(host->log, LOG_ERROR, kTag, "BSLLoadTIFile: file %s refused: %s", path, why ? reason : "read error");
        // Only for codes other than the file and memory refusals does a second line carry the code
        // and the elapsed time.
        LogPrint(host->log, LOG_ERROR, kTag, "BSLLoadTIFile failed with error %d (%d ms)", code, ElapsedMs(start));
    }
    return code;
}

// The first test: no section walk, so no level-10 line; the error-level line
// still says why.
StatusCode RefuseAtFirstTest(VornBSLHost* host, const char* path, const std::string& input, size_t len) {
    const char* why = nullptr;
    char text[96];
    // With len 0 but a non-empty input, the first byte is a NUL.
    if (len == 0) {
        why = len < input.size() ? "a NUL character on line 1" : "empty";
    } else if (input[0] != '@') {
        why = "does not begin with \"@\"";
    } else if (len < input.size()) {
        // The text ends at a NUL; a "q" after it is not read.
        const long long line = 1 + std::count(input.data(), input.data() + len, '\n');
        std::snprintf(text, sizeof text, "a NUL character on line %lld, before any \"q\"", line);
        why = text;
    } else {
        why = "no closing \"q\"";
    }
    LogPrint(host->log, LOG_ERROR, kTag, "BSLLoadTIFile: file %s refused: %s", path, why);
    return ERR_FIRMWARE_FILE;
}

}  // namespace

// Frees a text the candidate still owns; after a commit or discard that pointer is null.
BSLImage::~BSLImage() { delete[] text; }

// The vector table is left untouched; a null text alone marks a candidate as empty, and
// BSLCommitImage checks exactly that.
void BSLDiscardImage(BSLImage* candidate) {
    if (candidate == nullptr) return;
    delete[] candidate->text;
    candidate->text = nullptr;
    candidate->length = 0;
    candidate->name[0] = '\0';
    candidate->kind = 0;
    candidate->version = 0;
    candidate->sensorModel = 0;
}

void BSLCommitImage(VornBSLHost* host, BSLImage* candidate) {
    if (host == nullptr || candidate == nullptr || candidate->text == nullptr) return;
    delete[] host->imageText;
    host->imageText = candidate->text;
    host->imageLength = candidate->length;
    std::memcpy(host->vectors, candidate->vectors, sizeof host->vectors);
    std::memcpy(host->firmwareName, candidate->name, sizeof host->firmwareName);
    host->imageKind = candidate->kind;
    host->imageVersion = candidate->version;
    host->imageOwned = 1;
    // Clearing text first keeps BSLDiscardImage from freeing the buffer the host now holds.
    candidate->text = nullptr;
    BSLDiscardImage(candidate);
}

StatusCode BSLLoadTICandidate(VornBSLHost* host, const char* path, BSLImage* candidate) {
    const uint32_t start = VSMilliseconds();
    if (host == nullptr || path == nullptr || candidate == nullptr) return ERR_ARGUMENT;
    // Cleared first, so a reused candidate holds nothing stale or leaked when this load fails.
    BSLDiscardImage(candidate);

    // Only a regular file of a firmware file's size is read at all.
    std::string input;
    int err = 0;
    switch (plat::ReadRegularFile(path, kTIFileMaxBytes, false, &input, &err)) {
        case plat::FileRead::Ok: break;
        case plat::FileRead::OpenFailed:
            // Without this, -err would be 0 and the open failure would not read as an error.
            if (err == 0) err = EIO;
            LogPrint(host->log, LOG_ERROR, kTag, "BSLLoadTIFile got error %d trying to open datafile %s", err, path);
            return -err;
        case plat::FileRead::NotRegular: return Fail(host, path, ERR_FIRMWARE_FILE, start, "not a regular file");
        case plat::FileRead::TooLarge:
            return Fail(host, path, ERR_FIRMWARE_FILE, start, "larger than any firmware image");
        case plat::FileRead::NoMemory: return Fail(host, path, ERR_NO_MEMORY, start);
        case plat::FileRead::StatFailed:
        case plat::FileRead::ReadFailed: {
            char why[48];
            std::snprintf(why, sizeof why, "read error %d", err);
            return Fail(host, path, ERR_FAILED, start, why);
        }
    }
    // The text ends at its first NUL; nothing after it is walked.
    const size_t len = strnlen(input.c_str(), input.size());

    // These are the checks WalkTIText expects its caller to have made.
    if (len == 0 || input[0] != '@' || std::memchr(input.data(), 'q', len) == nullptr)
        return RefuseAtFirstTest(host, path, input, len);

    // The kind that decides the address width: the file's own, else the build's.
    char name[65];
    uint8_t kind = 0;
    int32_t version = 0;
    uint8_t sensorModel = 0;
    NameKindVersion(path, host->digitalSensorBuild != 0, name, &kind, &version, &sensorModel);
    const uint8_t widthKind = kind != 0 ? kind : host->buildKind;
    // A kind outside the table gives 16-bit addresses, so data at or above 0x10000 is refused.
    const bool address20 = widthKind < kKindCount && InstrumentKindTable.address20[widthKind] != 0;

    // Sized from what the file holds, so no file can overflow it.
    const size_t bound = HeldTextBound(input.data(), len);
    char* output = new (std::nothrow) char[bound];
    if (output == nullptr) return Fail(host, path, ERR_NO_MEMORY, start);
    output[0] = '\0';
    HeldTextWriter writer{output, output + bound};
    // The host's cursor and limit point into this buffer only while the walk runs, and are cleared
    // right after it.
    host->writeCursor = output;
    host->writeLimit = output + bound;
    uint32_t table[kVectorCount];
    // A vector word the file leaves out stays 0xFFFF.
    for (uint32_t& v : table) v = 0xFFFF;
    TIWalkResult walk;
    StatusCode r = WalkTIText(input.data(), len, address20, &writer, table, &walk);
    host->writeCursor = nullptr;
    host->writeLimit = nullptr;
    // WalkTIText returns 1 or a negative code; a 0 is mapped to ERR_FAILED so it never passes for
    // success.
    if (r <= 0) {
        delete[] output;
        char why[192];
        TIRefusalText(walk, why, sizeof why);
        return Fail(host, path, r < 0 ? r : ERR_FAILED, start, why);
    }

    candidate->text = output;
    // The cursor sits on the terminating NUL, so the length leaves it out.
    candidate->length = uint32_t(writer.cursor - output);
    std::memcpy(candidate->vectors, table, sizeof table);
    std::memcpy(candidate->name, name, sizeof candidate->name);
    candidate->kind = kind;
    candidate->version = version;
    candidate->sensorModel = sensorModel;
    LogPrint(host->log, LOG_MILESTONE, kTag, "BSLLoadTIFile loaded file %s (%d ms)", path, ElapsedMs(start));
    return 1;
}

StatusCode BSLLoadTIFile(VornBSLHost* host, const char* path) {
    BSLImage candidate;
    const StatusCode r = BSLLoadTICandidate(host, path, &candidate);
    // On refusal the host keeps its current image, and the candidate's destructor frees anything
    // left.
    if (r > 0) BSLCommitImage(host, &candidate);
    return r;
}

// Appends at the host's cursor, which moves only on success; outside a load both pointers are null
// and ConvertTISection returns ERR_NO_MEMORY.
StatusCode BSLLoadTISection(VornBSLHost* host, uint32_t address, const char* data, const char* end) {
    HeldTextWriter writer{host->writeCursor, host->writeLimit};
    const StatusCode r = ConvertTISection(&writer, address, data, end);
    if (r > 0) host->writeCursor = writer.cursor;
    return r;
}

StatusCode BSLLoadTIVectors(VornBSLHost* host, uint32_t address, const char* data, const char* end) {
    return ReadTIVectors(host->vectors, address, data, end);
}

// Sets the host's name, kind and version from the path alone, without reading the file.
StatusCode BSLNameFromFile(VornBSLHost* host, const char* path) {
    NameKindVersion(path, host->digitalSensorBuild != 0, host->firmwareName, &host->imageKind, &host->imageVersion);
    return 1;
}

StatusCode BSLWriteTIFile(VornBSLHost* host, const char* path) {
    const uint32_t start = VSMilliseconds();
    // Non-blocking, so a FIFO without a reader fails at once (ENXIO) instead
    // of hanging the window; a regular file is written as ever.
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    // Once fdopen succeeds, fclose closes fd; only a failed fdopen needs the explicit close below.
    FILE* f = fd >= 0 ? ::fdopen(fd, "wb") : nullptr;
    if (f == nullptr) {
        const int err = errno != 0 ? errno : EIO;
        if (fd >= 0) ::close(fd);
        LogPrint(host->log, LOG_ERROR, kTag, "BSLWriteTIFile got error %d trying to open datafile %s", err, path);
        return -err;
    }
    std::string out;
    // One LF for every 32 characters, plus room for the headers' breaks and the vector tail.
    out.reserve(size_t(host->imageLength) + host->imageLength / 32 + 64);
    const char* text = host->imageText != nullptr ? host->imageText : "";
    int count = 0;
    for (const char* p = text; *p != '\0';) {
        // A held header is "@" and five digits, six characters, put on a line of its own; count
        // restarts so each section's data lines are full from their start.
        if (*p == '@') {
            int n = 0;
            for (; n < 6 && p[n] != '\0'; ++n) out += p[n];
            out += '\n';
            p += n;
            count = 0;
        } else {
            out += *p++;
            // 32 digits per line, sixteen bytes.
            if (++count == 32) {
                out += '\n';
                count = 0;
            }
        }
    }
    char tail[96];
    // The leading LF ends a last data line that is not full; the 16 vectors follow at 0xFFE0, four
    // digits each and eight per line.
    std::snprintf(tail, sizeof tail, "\n@%X\n", 0xFFE0u);
    out += tail;
    for (int line = 0; line < 2; ++line) {
        for (int i = 0; i < 8; ++i) {
            std::snprintf(tail, sizeof tail, "%04X", host->vectors[line * 8 + i]);
            out += tail;
        }
        out += '\n';
    }
    // Cleared so that a short write that sets no errno ends as ERR_FAILED, not as a stale code.
    errno = 0;
    bool ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
    int err = ok ? 0 : errno;
    // A full disk often shows only when the buffer is flushed at the close.
    if (std::fclose(f) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        const StatusCode code = err != 0 ? -err : ERR_FAILED;
        LogPrint(host->log, LOG_ERROR, kTag, "BSLWriteTIFile failed with error %d writing datafile %s", code, path);
        return code;
    }
    LogPrint(host->log, LOG_MILESTONE, kTag, "BSLWriteTIFile wrote file %s (%d ms)", path, ElapsedMs(start));
    return 1;
}
