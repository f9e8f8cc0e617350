// The settings-file readers of every family and the unseal, on arbitrary
// bytes: whatever the file holds, every restored text stays terminated in
// its field and free of control characters, and the record lists stay
// within bounds. The readers' key index finds what a scan for each key
// finds, and the text with its CR LF line ends turned into LF alone reads
// the same.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "instrument/settings/file_format.h"
#include "instrument/settings/index.h"
#include "platform/secret_seal.h"
#include "sdi12/vorn_sdi12.h"

namespace {

template <size_t N>
void CheckText(const char (&field)[N]) {
    const size_t n = strnlen(field, N);
    if (n >= N) std::abort();
    for (size_t i = 0; i < n; ++i)
        if (static_cast<unsigned char>(field[i]) < 0x20 || field[i] == 0x7F) std::abort();
}

void CheckRecords(const RecordSet& s) {
    if (s.count < 0 || s.count > kMaxRecords || (s.count > 0) != (s.records != nullptr)) std::abort();
    for (int32_t i = 0; i < s.count; ++i) {
        CheckText(s.records[i].text);
        if (s.records[i].text[0] == '\0') std::abort();
    }
}

void CheckLogger(const SettingsRecord& s) {
    CheckText(s.deviceId);
    CheckText(s.deviceName);
    CheckText(s.serialNumber);
    CheckText(s.vornBuild);
    CheckText(s.site);
    CheckText(s.apn);
    CheckText(s.apnUser);
    CheckText(s.apnPassword);
    CheckText(s.authKey);
    CheckText(s.host);
}

void CheckInstrument(const InstrumentSettings& s) {
    CheckText(s.sn);
    CheckText(s.name);
    CheckText(s.location);
    CheckText(s.config);
    CheckText(s.fvals);
    CheckText(s.uvals);
    CheckText(s.adc);
    CheckText(s.adccal);
    CheckText(s.sample);
    CheckText(s.chai);
    CheckText(s.adc15);
    CheckText(s.adc30);
    CheckText(s.kvUnits);
    CheckText(s.ext);
    CheckText(s.tadj);
    CheckText(s.hadj);
    for (const auto& c : s.cal) CheckText(c);
}

// A few fixed keys, and the texts just before the text's first ="s: as
// far back as the line start and across it, below and above the index's
// key limit.
void CheckIndex(const std::string& text) {
    using settings_text::Found;
    using settings_text::Span;
    const settings_text::KeyIndex index(text.c_str());
    std::vector<std::string> keys = {"type", "sn", "eqn00", "user00", "hadj", "Port number=\"1\" value"};
    size_t b = text.find("=\"");
    for (int n = 0; n < 8 && b != std::string::npos; ++n, b = text.find("=\"", b + 1)) {
        const size_t line = text.rfind('\n', b);
        const size_t start = line == std::string::npos ? 0 : line + 1;
        if (start <= b) keys.push_back(text.substr(start, b - start));
        for (size_t back : {1, 2, 5, 32, 33, 40})
            if (back <= b) keys.push_back(text.substr(b - back, back));
    }
    for (const std::string& key : keys) {
        Span scanned, indexed;
        const Found want = settings_text::ScanValue(text.c_str(), key.c_str(), &scanned);
        if (index.find(key.c_str(), &indexed) != want) std::abort();
        if (want != Found::Missing && (indexed.p != scanned.p || indexed.len != scanned.len)) std::abort();
    }
}

std::string LfOnly(std::string text) {
    for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at)) text.erase(at, 1);
    return text;
}

// What a reader left in vp, as one text: the instruments' and the loggers'
// writers' lines (the loggers' secrets compared apart and left out, for
// their seals differ each time) and the sensor's fields.
std::string Held(Vorn_protocol& vp) {
    char* buf = nullptr;
    size_t len = 0;
    FILE* f = open_memstream(&buf, &len);
    if (!f) std::abort();
    std::string out;
    switch (SettingsFamilyOf(vp.kind)) {
        case SettingsFamily::Logger: {
            SettingsRecord& s = vp.loggerSettings;
            out = std::string(s.apnPassword) + '\n' + s.authKey + '\n' + std::to_string(vp.savedMask) + '\n' +
                  std::to_string(s.capabilities) + '\n';
            const SettingsRecord held = s;
            s.validMask = vp.savedMask & ~(SETTING_APNPASSWD | SETTING_AUTHKEY);
            (void)WriteLoggerInfo(&vp, f);
            s = held;
            break;
        }
        case SettingsFamily::Sensor: {
            const VornSDI12& l = *vp.sensorLink;
            out = std::string(1, l.address) + '\n' + l.x4Calibration + '\n' + l.xaCalibration + '\n' +
                  std::to_string(l.sensorType);
            break;
        }
        default:
            out = std::to_string(vp.instSettings.mask) + '\n' + std::to_string(vp.instSettings.hadjParts) + '\n';
            (void)WriteInstrumentInfo(&vp, f);
            break;
    }
    std::fclose(f);
    out.append(buf, len);
    std::free(buf);
    return out;
}

struct World {
    World() {
        char tmpl[] = "/tmp/vorn-settings-fuzz-XXXXXX";
        if (!mkdtemp(tmpl)) std::abort();
        dir = tmpl;
        const std::string id = dir + "/machine-id";
        FILE* f = std::fopen(id.c_str(), "wb");
        if (!f) std::abort();
        std::fputs("00000000000000000000000000000001\n", f);
        std::fclose(f);
        plat::SealRedirect((dir + "/keys").c_str(), id.c_str());
        char sealed[plat::kSealedTextMax + 1];
        if (plat::SealSecret("passwd", "fuzz", sealed, sizeof sealed) != 1) std::abort();
        devNull = std::fopen("/dev/null", "wb");
    }
    ~World() {
        plat::SealRedirect(nullptr, nullptr);
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    std::string dir;
    Vorn_protocol vp{nullptr};
    FILE* devNull = nullptr;
};

World& TheWorld() {
    static World w;
    return w;
}

constexpr uint8_t kKinds[] = {KIND_QR5B,  KIND_QR50, KIND_VS,   KIND_DIGITAL_SENSOR,
                              KIND_OLITE, KIND_QT,   KIND_QZ40, KIND_QZ,
                              KIND_KRIG,  KIND_R7K,  KIND_QCD,  KIND_KV,
                              KIND_OS4,   KIND_KSA,  KIND_VT6C};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    World& w = TheWorld();
    Vorn_protocol& vp = w.vp;
    std::string text(reinterpret_cast<const char*>(data), size);  // terminated copy
    CheckIndex(text);
    const std::string lf = LfOnly(text);

    for (uint8_t kind : kKinds) {
        std::string held[2];
        StatusCode results[2] = {0, 0};
        for (int form = 0; form < 2; ++form) {
            const char* t = form == 0 ? text.c_str() : lf.c_str();
            vp.kind = kind;
            vp.loggerSettings = {};
            vp.instSettings = {};
            vp.savedMask = 0;
            VornSDI12& link = *vp.sensorLink;
            link.address = 0;
            link.x4Calibration[0] = link.xaCalibration[0] = '\0';
            link.sensorType = 0;
            StatusCode r;
            switch (SettingsFamilyOf(kind)) {
                case SettingsFamily::Logger: r = ReadLoggerInfo(&vp, t); break;
                case SettingsFamily::Sensor: r = ReadSensorInfo(&vp, t); break;
                default: r = ReadInstrumentInfo(&vp, t); break;
            }
            if (r != 1 && r != ERR_UNEXPECTED_REPLY) std::abort();
            CheckLogger(vp.loggerSettings);
            CheckInstrument(vp.instSettings);
            CheckRecords(vp.eqnRecords);
            CheckRecords(vp.userRecords);
            CheckText(vp.sensorLink->x4Calibration);
            if (r == 1 && SettingsFamilyOf(kind) == SettingsFamily::Instrument && w.devNull)
                (void)WriteInstrumentInfo(&vp, w.devNull);
            results[form] = r;
            held[form] = Held(vp);
        }
        if (results[0] != results[1] || held[0] != held[1]) std::abort();
    }
    RecordSetClear(&vp.eqnRecords);
    RecordSetClear(&vp.userRecords);

    // The bytes as a sealed value (the marker put in front when missing).
    char plain[40];
    const std::string sealed = plat::IsSealedText(text.c_str()) ? text : std::string(plat::kSealMarker) + text;
    const StatusCode u = plat::UnsealSecret("passwd", sealed.c_str(), plain, sizeof plain);
    if (u == 1) {
        CheckText(plain);  // only a real seal of ours gets here
    } else if (plain[0] != '\0') {
        std::abort();  // a failure never leaves anything behind
    }
    return 0;
}
