/*
 * Works out which logger answers on a connection and what it can do. VerCommand sends "get -ver\r"
 * through DeviceCommand and reads each reply with ClassifyVerReply. A version line fills
 * versionText, version, newFirmware and modelCode (through ModelFromWord) in the settings, and
 * UpdateCapabilities then derives capabilities and memorySize from them. A refusal that follows an
 * earlier failed attempt marks an old-firmware Qr5, whose name, version, radio mode, wake interval
 * and reset count come instead from the "show" report read by ParseShowCommand and ReadShowReport.
 * The reply readers do no port I/O, so they can run on any buffer.
 */
#include "protocol/identification.h"

#include <cstring>

#include "platform/ascii_text.h"
#include "protocol/device_command.h"
#include "protocol/reply_text.h"

// Indexed by ModelCode, so the order must follow the enum's values.
const char* const kModelNames[MODEL_END + 1] = {
    "Unknown",        "Unknown Logger",   "Qr5",      "Qr50",        "Survane", "Corvane", "Qr5b", "Generic",
    "SOLQ5 Comm Dev", "SOLQ5 Calibrator", "Kolvento", "END of List",
};

namespace {

struct ModelWord {
    const char* word;
    ModelCode code;
};
// Matched whole and after upper-casing, so "QR5" never matches "QR5B".
constexpr ModelWord kModelWords[] = {
    {"QR5", MODEL_QR5}, {"QR50", MODEL_QR50},           {"VS", MODEL_VS}, {"CV", MODEL_CV}, {"QR5B", MODEL_QR5B},
    {"QCD", MODEL_QCD}, {"SOLQ5_CAL", MODEL_SOLQ5_CAL}, {"KV", MODEL_KV},
};

// DeviceCommand keeps one byte for the NUL, so at most 31 bytes of the version reply are kept.
constexpr uint32_t kVerReplyCapacity = 32;
constexpr uint32_t kRetryPauseMs = 360;
// Pause after the first '$' reply; a second '$' ends the search.
constexpr uint32_t kLoaderWaitPauseMs = 3000;
constexpr int kMaxBarePrompts = 3;
constexpr uint32_t kShowReplyCapacity = 180;
constexpr uint32_t kShowTimeoutMs = 1000;
constexpr int32_t kMinShowVersion = 110;

// Unsigned subtraction keeps the elapsed time right across a wrap of the millisecond counter.
int32_t Since(uint32_t start) { return static_cast<int32_t>(VSMilliseconds() - start); }

// Leading CRs (and the LF of a CR LF framing) before the text proper.
const char* SkipLineEnds(const char* p, const char* end) {
    while (p < end && (*p == '\r' || *p == '\n')) ++p;
    return p;
}

// Where a "show" key's value starts: one separator after the key, never
// past the end of a cut report.
const char* ShowValue(const char* report, const char* end, const char* key) {
    const char* k = ReplyFind(report, end, key);
    if (!k) return nullptr;
    size_t skip = std::strlen(key) + 1;
    // Skips the key plus one separator: for "ID:" the value starts 4 bytes after the key, or at
    // end when the report is cut before that.
    return static_cast<size_t>(end - k) >= skip ? k + skip : end;
}

bool ShowInt(const char* report, const char* end, const char* key, int64_t lo, int64_t hi, int64_t* out,
             bool* present) {
    // present is set even when the number does not read, so callers can tell a missing key from a
    // bad value.
    const char* v = ShowValue(report, end, key);
    *present = v != nullptr;
    return v && ReplyReadInt(v, end, lo, hi, out);
}

}  // namespace

ModelCode ModelFromWord(const char* word) {
    if (!word) return MODEL_UNKNOWN;
    char upper[16];
    size_t n = 0;
    for (; word[n]; ++n) {
        // upper holds 15 characters and the NUL, so a longer word is MODEL_UNKNOWN; "qr5b" becomes
        // "QR5B" and then MODEL_QR5B.
        if (n + 1 >= sizeof upper) return MODEL_UNKNOWN;
        upper[n] = plat::AsciiUpper(word[n]);
    }
    upper[n] = 0;
    for (const ModelWord& m : kModelWords)
        if (std::strcmp(upper, m.word) == 0) return m.code;
    return MODEL_UNKNOWN;
}

void UpdateCapabilities(SettingsRecord* s) {
    if (!s) return;
    const int32_t v = s->version;
    uint32_t cap = 0;
    int32_t mem = 0;
    // The version thresholds are cumulative: a QR50 at version 114 gets
    // 0x7737|0x80|0x40|0x8800|0x70000 = 0x7FFF7.
    switch (s->modelCode) {
        case MODEL_QR5:
            cap = s->newFirmware ? 0x371F : 0x331C;
            mem = 3384;
            break;
        case MODEL_QR50:
            cap = 0x7737;
            mem = 36864;
            if (v >= 105) cap |= 0x80;
            if (v >= 108) cap |= 0x40;
            if (v >= 112) cap |= 0x8800;
            if (v >= 114) cap |= 0x70000;
            if (v >= 118) cap |= 0xC00000;
            if (v >= 119) cap |= 0x200000;
            if (v >= 200) cap |= 0x1000000;
            if (v >= 202) cap |= 0x4000000;
            break;
        case MODEL_VS:
            cap = 0x4503;
            mem = 28672;
            if (v >= 105) cap |= 0x80;
            if (v >= 109) cap |= 0x20000;
            break;
        case MODEL_QR5B:
            cap = 0x74BE;
            mem = 3348;
            if (v >= 204) cap |= 0x40000;
            break;
        case MODEL_QCD: cap = 0x3007; break;
        case MODEL_SOLQ5_CAL: cap = 0x10026; break;
        case MODEL_KV:
            cap = 0x1D3083;
            mem = 5000;
            break;
        // Every model without a case here (unknown, CV, generic and the rest) gets 0x1005; these,
        // QCD and the calibrator keep memory 0.
        default: cap = 0x1005; break;
    }
    s->capabilities = cap;
    s->memorySize = mem;
}

void UpdateCapabilities(SOLQ5_Protocol* p) {
    if (p) UpdateCapabilities(&p->settings);
}

VerReply ClassifyVerReply(const char* reply, size_t len, VersionLine* out) {
    VersionLine scratch;
    // A local scratch line lets the reader write unconditionally when the caller wants no output.
    VersionLine& line = out ? *out : scratch;
    line = VersionLine{};
    if (!reply) return VerReply::Other;
    const char* end = ReplyEnd(reply, reply + len);
    std::string_view text(reply, static_cast<size_t>(end - reply));
    // The '.' test comes first, so a reply holding both '.' and '$' is read as a version line.
    if (text.find('.') != std::string_view::npos) {
        const char* p = SkipLineEnds(reply, end);
        const void* cr = std::memchr(p, '\r', static_cast<size_t>(end - p));
        if (!cr) return VerReply::NoLineEnd;
        ReplyCopyUntil(p, static_cast<const char*>(cr), '\r', line.versionText, sizeof line.versionText - 1);
        bool cut = false;
        const char* v = line.versionText;
        line.fields = ReplyScanVersion(v, v + std::strlen(v), line.model, sizeof line.model - 1, &cut, &line.version);
        if (line.fields < 3) return VerReply::Unreadable;
        // An empty model word makes ModelFromWord return MODEL_UNKNOWN.
        if (cut) line.model[0] = 0;  // too long for any model word
        return VerReply::Identified;
    }
    if (text.find('+') != std::string_view::npos) {
        const char* p = SkipLineEnds(reply, end);
        // "\r+ABC" has four characters after the CR and reads as LoaderActive; "+AB" reads as
        // PlusOther.
        if (p < end && *p == '+' && end - p >= 4) return VerReply::LoaderActive;
        return VerReply::PlusOther;
    }
    if (text.find('$') != std::string_view::npos) return VerReply::LoaderWaiting;
    return VerReply::Other;
}

StatusCode VerCommand(SOLQ5_Protocol* p, int skipShow) {
    if (!p) return ERR_ARGUMENT;
    SettingsRecord& s = p->settings;
    // An old-firmware Qr5 already identified is not asked "get -ver" again; its "show" report is
    // read instead.
    if (s.modelCode == MODEL_QR5 && s.newFirmware == 0) return ParseShowCommand(p, nullptr);

    const char* tag = p->portName;
    const uint32_t start = VSMilliseconds();
    const uint32_t timeout = p->connection.linkKind == LINK_RADIO ? kVerTimeoutRadioMs : kVerTimeoutSerialMs;
    // Each DeviceCommand call retries internally as well, so the outer loop can send the command
    // up to (activeRetries + 3) × activeRetries times.
    const uint32_t maxAttempts = p->activeRetries + 3;
    StatusCode result = 1;
    bool identified = false;
    int bare = 0;
    uint32_t attempt = 0;
    char buf[kVerReplyCapacity];

    while (attempt < maxAttempts && !identified) {
        ++attempt;
        uint32_t len = sizeof buf;
        int32_t elapsed = 0;
        StatusCode r = DeviceCommand(p, "get -ver\r", '>', timeout, buf, &len, &elapsed);
        // With a single retry, silence is tried again here; with more, DeviceCommand already
        // retried and silence ends the loop below.
        if (r == ERR_NO_ANSWER && p->activeRetries == 1) {
            result = ERR_NO_ANSWER;
            continue;
        }
        if (r > 0 && len >= 2 && buf[1] == '>') {
            result = ERR_ECHO;
            continue;
        }
        if (r > 0 && len == 1 && (buf[0] == '\r' || buf[0] == '>')) {
            // A bare prompt uses up no attempt, but three of them end the search.
            result = ERR_UNEXPECTED_REPLY;
            attempt = 0;
            if (++bare >= kMaxBarePrompts) break;
            VSDelay(timeout);
            continue;
        }
        // The first refusal of a search that has not failed yet is retried after a pause; a
        // refusal after any failed attempt is taken to be an old-firmware Qr5.
        if (r == ERR_REFUSED) {
            if (result == 1) {
                result = ERR_UNEXPECTED_REPLY;
                VSDelay(kRetryPauseMs);
                continue;
            }
            s.newFirmware = 0;
            s.modelCode = MODEL_QR5;
            CopyBounded(s.modelName, sizeof s.modelName, kModelNames[MODEL_QR5]);
            LogPrint(p->log, LOG_DETAIL, tag, "VerCommand found Qr5 with old firmware (%d ms)", Since(start));
            // Identification stands as 1 whatever the "show" read returns.
            if (!skipShow) ParseShowCommand(p, nullptr);
            UpdateCapabilities(p);
            result = 1;
            identified = true;
            break;
        }
        if (r > 0) {
            VersionLine line;
            switch (ClassifyVerReply(buf, len, &line)) {
                case VerReply::Identified: {
                    CopyBounded(s.versionText, sizeof s.versionText, line.versionText);
                    s.version = line.version;
                    s.newFirmware = 1;
                    // An unrecognized model word leaves MODEL_UNKNOWN with the name "Unknown",
                    // while the version is still kept.
                    ModelCode model = ModelFromWord(line.model);
                    s.modelCode = model;
                    CopyBounded(s.modelName, sizeof s.modelName, kModelNames[model]);
                    UpdateCapabilities(p);
                    result = 1;
                    identified = true;
                    LogPrint(p->log, LOG_DETAIL, tag, "VerCommand found \"%s\" ver %d (%d ms)", s.versionText,
                             s.version, Since(start));
                    break;
                }
                // A version line without its CR keeps the result unchanged and is retried after a
                // pause.
                case VerReply::NoLineEnd: VSDelay(kRetryPauseMs); break;
                case VerReply::Unreadable:
                    result = ERR_UNEXPECTED_REPLY;
                    VSDelay(kRetryPauseMs);
                    break;
                case VerReply::LoaderActive: result = ERR_LOADER_ACTIVE; break;
                // A '+' without the loader's form is retried with the result unchanged.
                case VerReply::PlusOther: break;
                case VerReply::LoaderWaiting:
                    if (result != ERR_LOADER_WAITING) {
                        result = ERR_LOADER_WAITING;
                        VSDelay(kLoaderWaitPauseMs);
                        continue;
                    }
                    break;
                case VerReply::Other:
                    result = ERR_UNEXPECTED_REPLY;
                    LogPrint(p->log, LOG_DETAIL, tag, "VerCommand couldn't deciper \"%s\" (%d ms)", buf, Since(start));
                    break;
            }
            // A running or waiting loader ends the search, since further "get -ver" commands will
            // not be answered with a version.
            if (result == ERR_LOADER_ACTIVE || result == ERR_LOADER_WAITING) break;
            continue;
        }
        if (r == ERR_NO_ANSWER) {
            result = ERR_NO_ANSWER;
            break;
        }
        // Any other exchange code is kept and the command is tried again while attempts remain.
        result = r;
    }

    // Attempts that never read a version line identified nothing.
    if (result == 1 && !identified) result = ERR_UNEXPECTED_REPLY;
    // Clearing the identification on failure keeps an older model and version from being reused
    // after a failed search.
    if (result < 0) {
        LogPrint(p->log, LOG_ERROR, tag, "VerCommand failed with error %d (%d ms)", result, Since(start));
        s.newFirmware = 0;
        s.modelCode = MODEL_UNKNOWN;
        s.versionText[0] = 0;
        s.version = 0;
    }
    return result;
}

StatusCode ReadShowReport(const char* report, size_t len, SettingsRecord* s, uint32_t* resetCount, char* nameBuf,
                          ShowReport* info) {
    ShowReport scratch;
    ShowReport& out = info ? *info : scratch;
    out = ShowReport{};
    if (!report || !s) return ERR_ARGUMENT;
    const char* end = ReplyEnd(report, report + len);

    // Error bits: 1 ID, 2 Version, 4 Radio, 8 Wake, 16 Resets; a key present with a bad value adds
    // its bit, an absent key adds nothing, and the result code is 0 once reading completes.
    if (const char* v = ShowValue(report, end, "ID:")) {
        // With nameBuf the name is the only field read, up to 8 characters.
        if (nameBuf) return ReplyCopyWord(v, end, nameBuf, 8, nullptr) > 0 ? 1 : ERR_UNEXPECTED_REPLY;
        if (ReplyCopyWord(v, end, s->deviceName, sizeof s->deviceName - 1, nullptr) == 0) out.errorSum += 1;
    }
    if (const char* v = ShowValue(report, end, "Version:")) {
        int32_t version = 0;
        if (ReplyCopyWord(v, end, s->versionText, sizeof s->versionText - 1, nullptr) == 0) {
            out.errorSum += 2;
        } else {
            const char* t = s->versionText;
            out.versionFields = ReplyScanVersionNumber(t, t + std::strlen(t), &version);
            // The stored version is replaced only when all three version fields read.
            if (out.versionFields == 3)
                s->version = version;
            else
                out.errorSum += 2;
        }
    }
    // Without a "Version:" key the version already in the settings decides this test.
    if (s->version < kMinShowVersion) return ERR_UNSUPPORTED;

    int64_t value = 0;
    bool present = false;
    // Read as a signed 32-bit value and stored in the unsigned field, so -1 becomes 0xFFFFFFFF.
    if (ShowInt(report, end, "Radio:", INT32_MIN, INT32_MAX, &value, &present))
        s->rmode = static_cast<uint32_t>(static_cast<int32_t>(value));
    else if (present)
        out.errorSum += 4;
    if (ShowInt(report, end, "Wake:", INT32_MIN, INT32_MAX, &value, &present))
        s->interval = static_cast<int32_t>(value);
    else if (present)
        out.errorSum += 8;
    if (ShowInt(report, end, "Resets:", INT32_MIN, UINT32_MAX, &value, &present)) {
        if (resetCount) *resetCount = static_cast<uint32_t>(value);
    } else if (present) {
        out.errorSum += 16;
    }
    return 0;
}

StatusCode ParseShowCommand(SOLQ5_Protocol* p, char* nameBuf) {
    if (!p) return ERR_ARGUMENT;
    SettingsRecord& s = p->settings;
    const char* tag = p->portName;
    // Only an old-firmware Qr5 answers "show" in the form ReadShowReport reads.
    if (!(s.modelCode == MODEL_QR5 && s.newFirmware == 0)) {
        LogPrint(p->log, LOG_ERROR, tag, "ParseShowCommand doesn't work with devices running \"new\" firmware.");
        return ERR_VALUE;
    }
    const uint32_t start = VSMilliseconds();
    char buf[kShowReplyCapacity];
    uint32_t len = sizeof buf;
    int32_t elapsed = 0;
    StatusCode r = DeviceCommand(p, "show\r", '>', kShowTimeoutMs, buf, &len, &elapsed);
    int errorSum = 0;
    // Holds the exchange code, replaced by the count of version fields read when there are any; it
    // is only logged.
    int detail = r;
    if (r > 0) {
        ShowReport info;
        StatusCode k = ReadShowReport(buf, len, &s, &p->resetCount, nameBuf, &info);
        // A name read, a name key with no value and a version below 110 go straight back, with no
        // field cleared; 0 means the report was read and errorSum decides.
        if (k == 1 || k == ERR_UNEXPECTED_REPLY || k == ERR_UNSUPPORTED) return k;
        errorSum = info.errorSum;
        if (info.versionFields > 0) detail = info.versionFields;
        // The serial number is emptied whenever a report was read.
        s.serialNumber[0] = 0;
    }
    // A failed exchange or any error bit resets the fields read from the report to empty or -1, so
    // no mix of old and new values remains.
    if (r <= 0 || errorSum != 0) {
        LogPrint(p->log, LOG_ERROR, tag, "ParseShowCommand failed with errors %d and %d (%d ms)", detail, errorSum,
                 Since(start));
        s.deviceName[0] = 0;
        s.versionText[0] = 0;
        s.version = -1;
        s.interval = -1;
        s.rmode = 0;
        // A port failure or silence is passed on: the callers tell a lost
        // answer from a report that did not read.
        return r <= 0 ? r : ERR_UNEXPECTED_REPLY;
    }
    LogPrint(p->log, LOG_ERROR, tag, "ParseShowCommand found %s:%s:%d:%d:%d (%d ms)", s.deviceName, s.versionText,
             static_cast<int>(s.rmode), s.interval, static_cast<int>(p->resetCount), Since(start));
    return 1;
}
