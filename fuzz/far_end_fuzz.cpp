// The program against a hostile far end: every exchange's reply comes from
// the fuzz input through a fake serial line (fake_line.h), whole or byte by
// byte, late or never, and the operations that read far-end bytes run on
// it: the serial wait and read with their buffering and terminator search,
// the exchange's reply classification, identification and the old
// firmware's report, the clock replies, the radio replies, the logger
// settings engine, the instrument value readers, the record lists with
// their Base64 names, the connect, and the loader's replies and frames.
// Beyond the sanitizers it checks what each promises: texts terminated in
// their fields, lengths within their buffers.
//
// Input: one byte choosing the operation, one of flags, then the replies,
// each a header byte (length: low 6 bits, times 32 with 0x40; 0x80: the
// reply trickles one byte every (next byte % 120) ms, else it comes after
// (next byte * 4) ms) and its bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fake_line.h"
#include "instrument/vorn_instrument.h"
#include "instrument/vorn_records.h"
#include "loader/vorn_bsl.h"
#include "protocol/device_clock.h"
#include "protocol/device_command.h"
#include "protocol/identification.h"
#include "protocol/kind_catalogue.h"
#include "protocol/logger_settings.h"
#include "protocol/radio.h"

namespace {

constexpr const char* kPort = "ttyFAKE0";

void Check(bool ok) {
    if (!ok) std::abort();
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
    char name[9];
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
    char name[9];
    QueryCommand(&k.p, name, 1);
    Terminated(name);
    char whole[24];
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
    char text[16];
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const uint8_t op = data[0];
    const uint8_t flags = data[1];
    // Now and then the adapter is pulled out part way.
    const uint32_t unplug = (op & 0xF0) == 0xF0 ? 1u + flags % 8 : 0u;
    fake::Reset(Replies(data + 2, size - 2), unplug);
    switch (op % 9) {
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
    }
    return 0;
}
