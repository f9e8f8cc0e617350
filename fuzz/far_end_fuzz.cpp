// The program against a hostile far end: every exchange's reply comes from
// the fuzz input through a fake serial line (fake_line.h), whole or byte by
// byte, late or never, and the operations that read far-end bytes run on
// it: the serial wait and read with their buffering and terminator search,
// the exchange's reply classification, identification and the old
// firmware's report, the clock replies, the radio replies, the logger
// settings engine, the instrument value readers, the record lists with
// their Base64 names, the connect, the instrument checks (battery, firmware
// self-check, clock, login, data erase), the loader's replies and frames and
// its erase and upload steps, and the SDI-12 exchange through the
// communication device with the sensor commands on it. Beyond the
// sanitizers it checks what each promises: texts terminated in their
// fields, lengths within their buffers, no block sent to an odd address.
//
// Input: one byte choosing the operation, one of flags, then the replies,
// each a header byte (length: low 6 bits, times 32 with 0x40; 0x80: the
// reply trickles one byte every (next byte % 120) ms, else it comes after
// (next byte * 4) ms) and its bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fake_line.h"
#include "instrument/vorn_instrument.h"
#include "instrument/vorn_records.h"
#include "instrument/vp_records_serial.h"
#include "loader/vorn_bsl.h"
#include "protocol/device_clock.h"
#include "protocol/device_command.h"
#include "protocol/identification.h"
#include "protocol/kind_catalogue.h"
#include "protocol/logger_settings.h"
#include "protocol/radio.h"
#include "sdi12/vorn_sdi12.h"

namespace {

constexpr const char* kPort = "ttyFAKE0";

void Check(bool ok, unsigned line = __builtin_LINE()) {
    if (ok) return;
    std::fprintf(stderr, "far_end_fuzz: check failed at line %u\n", line);
    std::abort();
}

template <size_t N>
void Terminated(const char (&field)[N]) {
    Check(strnlen(field, N) < N);
}

void CheckSettings(const SettingsRecord& s) {
    Terminated(s.deviceName);
    Terminated(s.versionText);
    Terminated(s.modelName);
    Terminated(s.serialNumber);
    Terminated(s.deviceId);
    Terminated(s.site);
    Terminated(s.rver);
    Terminated(s.apn);
    Terminated(s.host);
}

std::vector<fake::Reply> Replies(const uint8_t* data, size_t size) {
    std::vector<fake::Reply> out;
    size_t i = 0;
    while (i < size && out.size() < 4000) {
        const uint8_t h = data[i++];
        size_t len = h & 0x3F;
        if (h & 0x40) len *= 32;
        fake::Reply r;
        if (i < size) {
            const uint8_t t = data[i++];
            if (h & 0x80)
                r.byteEveryMs = t % 120;
            else
                r.delayMs = t * 4u;
        }
        if (len > size - i) len = size - i;
        r.bytes.assign(reinterpret_cast<const char*>(data + i), len);
        i += len;
        out.push_back(std::move(r));
    }
    return out;
}

// A serial link opened and marked connected, the identification set by hand.
struct Link {
    explicit Link(uint8_t flags) : log("/dev/null", LOG_TRAFFIC, 0), p(&log) {
        Check(VSOpen(&p, kPort, 9600) == 1);
        p.activeRetries = 1 + flags % 3;
        p.connection.linkKind = (flags & 0x80) ? LINK_RADIO : LINK_SERIAL;
        p.settings.newFirmware = (flags & 0x08) ? 0 : 1;
        p.settings.modelCode = (flags & 0x10) ? MODEL_QR5 : MODEL_QR50;
        p.settings.version = 202;
        UpdateCapabilities(&p);
        if (flags & 0x20) p.settings.capabilities |= CAP_CLOCK_SECONDS;
        if (flags & 0x40) p.settings.capabilities &= ~CAP_CLOCK_SECONDS;
    }
    ~Link() {
        p.connection.linkKind = 0;
        VSClose(&p);
    }
    VornLog log;
    SOLQ5_Protocol p;
};

void SerialLayer(uint8_t flags) {
    VornSerial rec{};
    Check(VSOpen(&rec, kPort, 9600) == 1);
    const char waits[] = {'>', 'K', '\r', '!'};
    char dst[64];
    for (int round = 0; round < 4; ++round) {
        uint32_t n = 0;
        VSPurge(&rec, round & 1);
        VSWrite(&rec, "x\r", 2, &n);
        const StatusCode w = VSWait(&rec, 50u + 400u * ((flags >> round) & 3), waits[(flags + round) & 3]);
        Check(w == 0 || w == waits[(flags + round) & 3] || w < 0);
        Check(strnlen(rec.gReadBuffer, kReadBufferSize) < kReadBufferSize);
        uint32_t got = 0;
        const uint32_t len = round * 21u % sizeof dst;
        const StatusCode r = VSRead(&rec, dst, len, &got);
        Check(got <= len && (r < 0 || static_cast<uint32_t>(r) == got));
    }
    VSClose(&rec);
}

void Exchange(uint8_t flags) {
    Link k(flags);
    const char* commands[] = {"get -ver\r", "show\r", "\n\r", "yes\r"};
    const char waits[] = {'>', 'K', '\r', '!'};
    for (int round = 0; round < 3; ++round) {
        char reply[40];
        const uint32_t cap = 1u + (flags + round * 13u) % sizeof reply;
        uint32_t len = cap;
        int32_t ms = 0;
        const StatusCode r =
            DeviceCommand(&k.p, commands[(flags + round) & 3], waits[(flags >> 2) & 3], 1000, reply, &len, &ms);
        Check(len < cap && reply[len] == 0);  // a NUL from the far end may stand before it
        if (r < 0 && r != ERR_EMPTY_ANSWER) Check(len == 0);
        Check(ms >= 0);
    }
}

void Identify(uint8_t flags) {
    Link k(flags);
    k.p.settings.version = 0;
    VerCommand(&k.p, flags & 1);
    CheckSettings(k.p.settings);
    k.p.settings.modelCode = MODEL_QR5;
    k.p.settings.newFirmware = 0;
    char name[9] = {};
    ParseShowCommand(&k.p, (flags & 2) ? name : nullptr);
    if (flags & 2) Terminated(name);
    CheckSettings(k.p.settings);
}

void Clock(uint8_t flags) {
    Link k(flags);
    int32_t value = 0;
    DeviceTime(&k.p, &value, 0);
    value = static_cast<int32_t>(flags) * 1000003;
    DeviceTime(&k.p, &value, 1);
    k.p.settings.capabilities ^= CAP_CLOCK_SECONDS;
    DeviceTime(&k.p, &value, 0);
    EraseData(&k.p);
}

void RadioReplies(uint8_t flags) {
    Link k(flags & 0x7F);
    int32_t rch = 0, rsch = 0;
    char rver[9] = {};
    SettingsMask mask = SETTING_RCH | SETTING_RSCH | SETTING_RVER;
    MSRadioCommand(&k.p, &rch, &rsch, rver, 0, &mask);
    Terminated(rver);
    if (mask & SETTING_RCH) Check(rch >= 0 && rch <= 6);
    if (mask & SETTING_RSCH) Check(rsch >= 0 && rsch <= 0xFFFF);
    mask = SETTING_RCH | SETTING_RSCH;
    MSRadioCommand(&k.p, &rch, &rsch, rver, 1, &mask);
    // A query that gets no answer leaves its buffer as it was.
    char name[9] = {};
    QueryCommand(&k.p, name, 1);
    Terminated(name);
    char whole[24] = {};
    QueryCommand(&k.p, whole, sizeof whole);
    Terminated(whole);
    mask = SETTING_RCH | SETTING_RSCH | SETTING_RVER;
    Qm7Config(&k.p, &rch, &rsch, rver, 0, &mask);
    Terminated(rver);
    LoginCommand(&k.p, "LOGGER1");
}

void Settings(uint8_t flags) {
    Link k(flags);
    SettingsRecord rec{};
    SettingsMask mask = 0xFFFFFFFu >> (flags % 8);
    DeviceSettings(&k.p, &rec, &mask, 0);
    CheckSettings(rec);
    mask = rec.validMask;
    DeviceSettings(&k.p, &rec, &mask, 1);
}

void Instrument(uint8_t flags) {
    VornLog log("/dev/null", LOG_TRAFFIC, 0);
    Vorn_protocol vp(&log);
    DeviceTypeRecord type{};
    if (flags & 1) {
        VPConnect(&vp, kPort, 2, 1 + flags % 3, &type);
        Terminated(type.versionText);
        Terminated(type.name);
    } else {
        Check(VSOpen(vp.protocol, kPort, 9600) == 1);
        vp.protocol->activeRetries = 1 + flags % 3;
        vp.protocol->connection.linkKind = LINK_SERIAL;
        FillDeviceType(KIND_OS4, 202, 0, &vp.deviceType);
        vp.kind = KIND_OS4;
    }
    if (flags & 2) {
        GetInstInfo(&vp, 0xFFFFFFFFu);
        Terminated(vp.instSettings.name);
    }
    for (int kind : {RECORD_EQN, RECORD_USER}) {
        RecordSet* set = kind == RECORD_EQN ? &vp.eqnRecords : &vp.userRecords;
        GetRecords_Serial(&vp, set, kind);
        Check(set->count >= 0 && set->count <= kMaxRecords && (set->count > 0) == (set->records != nullptr));
        AlphabetizeRecords(&vp, set, kind);
        for (int32_t i = 0; i < set->count; ++i) {
            Terminated(set->records[i].text);
            Terminated(set->records[i].name);
        }
    }
    int32_t number = 0;
    GetValueLong(&vp, "get -batt", 1000, &number);
    char text[16] = {};
    GetValueString(&vp, "get -sn", 1000, text, sizeof text - 1);
    Terminated(text);
    VPDisconnect(&vp, flags & 4);
}

void Loader(uint8_t flags) {
    VornLog log("/dev/null", LOG_TRAFFIC, 0);
    VornBSLHost host(&log);
    if (flags & 1) {
        BSLCheck(&host, kPort, 9600);
        BSLDisconnect(&host);
    }
    if (BSLConnect(&host, kPort, (flags & 2) ? 57600 : 9600, 0, 1 + flags % 3) > 0) {
        char reply[kBSLReplyMax + 1] = {};
        int32_t ms = 0;
        const uint32_t values[] = {0x1000, 0x40};
        BSLCommand(&host, 'R', values, 2, '>', reply, &ms, flags & 4);
        Terminated(reply);
        BSLCommand(&host, 'W', "0102030405", 10, '>', reply, &ms);
        Terminated(reply);
        BSLSendAddress(&host, 0x1FF00, flags & 4);
    }
    BSLDisconnect(&host);
}

int FixedClock(int64_t* now) {
    *now = 1700000000;
    return 0;
}

void Checks(uint8_t flags) {
    VornLog log("/dev/null", LOG_TRAFFIC, 0);
    Vorn_protocol vp(&log);
    SOLQ5_Protocol* p = vp.protocol;
    Check(VSOpen(p, kPort, 9600) == 1);
    p->activeRetries = 1 + flags % 3;
    p->connection.linkKind = LINK_SERIAL;
    // The instrument's own clock command, or a logger's clock record.
    const uint8_t kind = (flags & 8) ? KIND_QR50 : KIND_OS4;
    p->settings.modelCode = MODEL_QR50;
    p->settings.newFirmware = 1;
    p->settings.version = 202;
    UpdateCapabilities(p);
    FillDeviceType(kind, 202, 0, &vp.deviceType);
    vp.kind = kind;
    const VPClockSource before = VPSetClockSource(FixedClock);

    int32_t percent = 12345;
    const StatusCode battery = VPCheckBattery(&vp, &percent);
    Check(battery <= 1);
    if (battery <= 0 && battery != ERR_UNEXPECTED_REPLY) Check(percent == -1);
    Check(VPCheckFirmware(&vp, flags & 1) <= 1);
    VPSetTime(&vp);
    const StatusCode login = VPLogin(&vp);
    Check(login == 1 || login == ERR_LOGIN);
    Check(VPEraseData(&vp) <= 1 || kind == KIND_QR50);
    VPDisconnect(&vp, flags & 4);
    VPSetClockSource(before);
}

struct ProgressSeen {
    uint32_t calls = 0;
    uint32_t finals = 0;
    uint32_t stopAt = 0;  // 0: never
};

uint8_t Progress(void* context, uint32_t total, uint32_t done, uint32_t phase, char kind) {
    auto* seen = static_cast<ProgressSeen*>(context);
    Check(phase == 1 || phase == 2);
    Check(kind == 'X' || kind == 'W');
    Check(done <= total);
    Check(seen->finals == 0);  // nothing after a step's last call
    if (phase == 2) ++seen->finals;
    return ++seen->calls == seen->stopAt ? 0 : 1;
}

// The frames the host wrote: every '@' names an even address (the flash
// writes words) and every 'W' carries whole words, at most 128 of them.
void CheckFrames(const std::string& written) {
    size_t start = 0;
    while (start < written.size()) {
        size_t end = written.find('\r', start);
        if (end == std::string::npos) end = written.size();
        const std::string frame = written.substr(start, end - start);
        start = end + 1;
        const size_t dot = frame.find('.');
        if (frame.empty() || dot == std::string::npos) continue;
        if (frame[0] == '@') {
            uint32_t address = 0;
            for (size_t i = 1; i < dot; ++i) address = (address << 4) | HexValue(frame[i]);
            Check(address % 2 == 0);
        } else if (frame[0] == 'W') {
            Check(dot > 1 && (dot - 1) % 4 == 0 && dot - 1 <= kBSLMaxPayload);
        }
    }
}

void LoaderSteps(uint8_t flags) {
    VornLog log("/dev/null", LOG_TRAFFIC, 0);
    VornBSLHost host(&log);
    // Attached as the connect leaves it, so every reply goes to the steps.
    Check(VSOpen(&host, kPort, 57600) == 1);
    host.attached = 1;
    host.tries = 1 + (flags & 3) % 3;
    host.reportProgress = 1;
    ProgressSeen seen;
    host.progress = Progress;
    host.progressContext = &seen;
    // Small held images; the second has sections on odd addresses.
    static const std::string images[] = {
        "@024000201FF03@100000403",
        "@0FDFF2211@02403FF44@02400020103FF",
        "@02101" + std::string(1200, 'A') + "@02400" + std::string(520, '7'),
    };
    const std::string& image = images[((flags >> 3) & 3) % 3];
    delete[] host.imageText;
    host.imageText = new char[image.size() + 1];
    std::memcpy(host.imageText, image.c_str(), image.size() + 1);
    host.imageLength = uint32_t(image.size());
    const char address20 = (flags & 4) ? 1 : 0;
    const uint32_t stopAt = (flags >> 6) & 3;

    BSLEraseINFO(&host, 0x1000, 2, 64, address20);
    Check(seen.calls == 0);
    seen = ProgressSeen{0, 0, stopAt};
    const bool window = (flags & 0x20) != 0;
    const StatusCode erase = BSLEraseFlash(&host, window ? 0xF900 : 0x2100, window ? 0x10400 : 0x2500, address20);
    Check(seen.finals == 1);
    if (erase == ERR_CANCELLED) Check(stopAt != 0);
    seen = ProgressSeen{0, 0, stopAt};
    const size_t before = fake::Written().size();
    const StatusCode upload = BSLSendFirmware(&host, address20);
    // Only the 16-bit check of a section above 0xFFFF refuses before the start.
    Check(seen.finals == 1 || (upload == ERR_VALUE && seen.calls == 0));
    CheckFrames(fake::Written().substr(before));
    BSLSendVectors(&host);
    BSLDisconnect(&host);
}

template <size_t N>
void CheckSensorTexts(const VornSDI12& link, const char (&field)[N]) {
    Terminated(field);
    Check(strnlen(link.reply, kSDIReplySize) < kSDIReplySize);
}

void Sensor(uint8_t flags) {
    Link k(flags & 0x7F);
    VornSDI12 link(&k.log, &k.p);
    link.attempts = 1 + flags % kSDIAttempts;
    // The exchange itself, into buffers of several sizes.
    for (const uint32_t cap : {0u, 1u, 9u, kSDIReplySize}) {
        char out[kSDIReplySize];
        std::memset(out, 'x', sizeof out);
        uint32_t len = cap;
        int32_t ms = -1;
        const StatusCode r = SDISendCommand(&link, (cap & 1) ? "?I!" : "?M!", cap ? out : nullptr, &len, &ms);
        Check(ms >= 0);
        if (r < 0) {
            Check(len == 0);
            for (uint32_t i = 0; i < cap; ++i) Check(out[i] == 0);
        } else if (cap > 0) {
            Check(len < cap && out[len] == 0);
        }
        CheckSensorTexts(link, link.identification);
    }
    // The commands on it, as the sensor build calls them.
    SDIReadSensor(&link);
    CheckSensorTexts(link, link.identification);
    CheckSensorTexts(link, link.x4Calibration);
    CheckSensorTexts(link, link.xaCalibration);
    Check(link.sensorVersion <= 999);
    SDISetSensorAddress(&link, char('0' + flags % 10));
    SDISetSensorCalibration(&link, nullptr);
    SDISetSensorType(&link, link.sensorType != 0 ? char(link.sensorType) : 'x');
    SDICheckBinary(&link);
    SDIInvokeVornBSL(&link);
    Check(link.attempts == kSDIAttempts && link.timeoutMs == kSDITimeoutMs);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const uint8_t op = data[0];
    const uint8_t flags = data[1];
    // Now and then the adapter is pulled out part way.
    const uint32_t unplug = (op & 0xF0) == 0xF0 ? 1u + flags % 8 : 0u;
    fake::Reset(Replies(data + 2, size - 2), unplug);
    switch (op % 12) {
        case 0: SerialLayer(flags); break;
        case 1: Exchange(flags); break;
        case 2: Identify(flags); break;
        case 3: Clock(flags); break;
        case 4: RadioReplies(flags); break;
        case 5: Settings(flags); break;
        case 6: Instrument(flags); break;
        case 7: Loader(flags); break;
        case 8: {
            // The wake-up writes 909 times: replies pile up unread, and an
            // unplugged line must end it at once.
            Link k(flags);
            SendWake(&k.p);
            break;
        }
        case 9: Checks(flags); break;
        case 10: LoaderSteps(flags); break;
        case 11: Sensor(flags); break;
    }
    return 0;
}
