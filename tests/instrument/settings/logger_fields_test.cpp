// The logger settings through everything that knows their keys: the file
// the writer lays out (keys, order, value forms), what each kind's reader
// takes back from it and in which order it looks its keys up (the order of
// its log lines), and the one order in which comparisons and names list the
// settings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "instrument/settings/compare.h"
#include "instrument/settings/fixture.h"

namespace logger_fields_test {

using itest::FileOf;
using itest::Line;
using itest::Slurp;
using itest::ValueIn;

// Zeroes the whole field before copying at most N-1 characters, so the field always ends in a
// terminator and a longer value is cut short; for an 8-byte field, "Field 12345" is stored as
// "Field 1".
template <size_t N>
void Put(char (&field)[N], const char* v) {
    std::memset(field, 0, N);
    std::strncpy(field, v, N - 1);
}

// Fills five bytes counting up from first; first 10 gives 10 11 12 13 14, which is the "depth"
// line the writer must produce. The field must hold at least five bytes.
void PutFive(uint8_t* field, uint8_t first) {
    for (int i = 0; i < 5; ++i) field[i] = static_cast<uint8_t>(first + i);
}

// Every setting held; salt makes a record whose every value differs.
SettingsRecord Full(const char* model, int salt = 0) {
    // Value-initialised, so every member not set below (capabilities among them) starts at zero.
    SettingsRecord s{};
    s.validMask = kAllSettings;
    Put(s.modelName, model);
    const std::string n = std::to_string(salt);
    Put(s.deviceId, ("DEV" + n).c_str());
    Put(s.deviceName, ("LOG" + n).c_str());
    Put(s.serialNumber, ("SN-" + n).c_str());
    // With salt 0 this is 0x4008, written to the file as "16392".
    s.trait = 0x4008 + 0x10 * salt;  // beyond the radio bit, which a file's reader sets
    s.interval = 900 + salt;
    s.padc = 1200 + salt;
    PutFive(s.ports, static_cast<uint8_t>(1 + salt));
    PutFive(s.depths, static_cast<uint8_t>(10 + salt));
    PutFive(s.adc15Slopes, static_cast<uint8_t>(120 + salt));
    PutFive(s.adc15Offsets, static_cast<uint8_t>(60 + salt));
    PutFive(s.adc30Slopes, static_cast<uint8_t>(100 + salt));
    PutFive(s.adc30Offsets, static_cast<uint8_t>(50 + salt));
    // With salt 0 the writer lays this out as a signed number: 0x80000001 becomes "-2147483647".
    s.rmode = 0x80000001u + static_cast<uint32_t>(salt);
    s.rch = 3 + salt;
    s.rsch = 0x1A2B + salt;
    s.dataParameter = 7 + salt;
    Put(s.site, ("Field " + n).c_str());
    // The file keeps five decimals and a sign, so 46.7312 goes out as "+46.73120".
    s.latitude = 46.7312 + salt;
    s.longitude = -12.5 - salt;
    s.timeZone = -22 + salt;
    // -2 with salt 0 is written as its unsigned 32-bit form, "4294967294".
    s.reportMode = -2 + salt;
    Put(s.apn, ("apn" + n).c_str());
    Put(s.apnUser, ("user" + n).c_str());
    Put(s.apnPassword, ("pw" + n).c_str());
    Put(s.host, ("host" + n).c_str());
    Put(s.authKey, ("key" + n).c_str());
    s.ipPort = 5000 + salt;
    Put(s.vornBuild, ("B" + n).c_str());
    return s;
}

// What the log's lines hold between before and the last after, in order.
std::vector<std::string> Matches(const std::string& log, const std::string& before, const std::string& after) {
    // Walks the log one line at a time, splitting at either '\r' or '\n'; the empty piece between
    // '\r' and '\n' matches nothing. From "X took ab from the earlier" with before "X took " and
    // after " from" it keeps "ab".
    std::vector<std::string> out;
    for (size_t at = 0; at < log.size();) {
        const size_t end = std::min(log.find_first_of("\r\n", at), log.size());
        const std::string line = log.substr(at, end - at);
        const size_t from = line.find(before);
        // When before is absent, to stays npos and the line is skipped.
        const size_t to = from == std::string::npos ? from : line.rfind(after);
        // Takes a line only when the last after starts at or past the end of before, so the two
        // never overlap.
        if (to != std::string::npos && to >= from + before.size())
            out.push_back(line.substr(from + before.size(), to - from - before.size()));
        // When end reached the log's size, this passes it and the loop stops.
        at = end + 1;
    }
    return out;
}

TEST(LoggerFields, TheWritersFileAndWhatEachKindsReaderTakes) {
    itest::TempDir dir{"vorn-logger-fields"};
    itest::SealSandbox seal{dir};
    const std::string path = dir.file("Logger.settings.txt");
    const std::string logPath = dir.file("log.txt");
    VornLog log(logPath.c_str(), LOG_TRAFFIC, 1);

    // taken is the mask the reader must set, capabilities and trait what it must leave in the
    // record, and lookups the keys it must log, in the order it looks them up.
    struct Kind {
        uint8_t kind;
        SettingsMask taken;
        uint32_t capabilities;
        int32_t trait;  // read into an object whose trait was 0x10
        std::vector<std::string> lookups;
    };
    const Kind kinds[] = {
        // The report mode goes out unsigned: a negative one is past what the
        // reader parses, and stays behind.
        {KIND_QR50,
         kAllSettings & ~(SETTING_VERSION | SETTING_RVER | SETTING_REPORT),
         0x707FFF7u,
         0x4009,
         {"deviceid",     "name",          "sn",           "trait",         "wake",      "padc",   "ports", "depth",
          "ADC15 slopes", "ADC15 offsets", "ADC30 slopes", "ADC30 offsets", "VornBuild", "data",   "rmode", "rch",
          "rsch",         "site",          "lat",          "lon",           "timezone",  "report", "apn",   "user",
          "passwd",       "host",          "authkey",      "ipport"}},
        {KIND_QR5B,
         SETTING_NAME | SETTING_SERIAL | SETTING_INTERVAL | SETTING_PADC | SETTING_PORTS | SETTING_BUILD,
         0x474BEu,
         0x10,
         {"name", "sn", "wake", "padc", "Port number=\"1\" value", "Port number=\"2\" value", "Port number=\"3\" value",
          "Port number=\"4\" value", "Port number=\"5\" value", "ports", "VornBuild"}},
        {KIND_VS,
         SETTING_NAME | SETTING_SERIAL | SETTING_RCH | SETTING_RSCH | SETTING_TRAIT | SETTING_DATAPARAM,
         0x24583u,
         0x4001,
         {"name", "sn", "rch", "rsch", "data"}},
    };
    // For each kind the same full record is written, checked against the one fixed layout, read
    // back, and then read again from a file spoiled in every value.
    for (const Kind& k : kinds) {
        const char* type = SettingsFileType(k.kind);
        SCOPED_TRACE(type);
        Vorn_protocol vp(&log);
        vp.kind = k.kind;
        vp.loggerSettings = Full(type);
        ASSERT_EQ(WriteInfoFile(&vp, path.c_str()), 1);
        const std::string text = Slurp(path);
        // Every key, whatever the kind; the secrets sealed.
        const std::string passwd = ValueIn(text, "passwd"), authkey = ValueIn(text, "authkey");
        // rfind with position 0 is a starts-with test: both secrets must carry the seal prefix
        // rather than plain text.
        EXPECT_EQ(passwd.rfind("vseal1:", 0), 0u);
        EXPECT_EQ(authkey.rfind("vseal1:", 0), 0u);
        // The layout does not depend on the kind: every key, in this order, even those the kind's
        // reader never takes.
        EXPECT_EQ(
            text,
            FileOf(Line("type", type) + Line("deviceid", "DEV0") + Line("name", "LOG0") + Line("sn", "SN-0") +
                   Line("trait", "16392") + Line("wake", "900") + Line("padc", "1200") + Line("ports", "1 2 3 4 5") +
                   Line("depth", "10 11 12 13 14") + Line("ADC15 slopes", "120 121 122 123 124") +
                   Line("ADC15 offsets", "60 61 62 63 64") + Line("ADC30 slopes", "100 101 102 103 104") +
                   Line("ADC30 offsets", "50 51 52 53 54") + Line("rmode", "-2147483647") + Line("rch", "3") +
                   Line("rsch", "6699") + Line("data", "7") + Line("site", "Field 0") + Line("lat", "+46.73120") +
                   Line("lon", "-12.50000") + Line("timezone", "-22") + Line("report", "4294967294") +
                   Line("apn", "apn0") + Line("user", "user0") + Line("passwd", passwd) + Line("host", "host0") +
                   Line("authkey", authkey) + Line("ipport", "5000") + Line("VornBuild", "B0")));

        Vorn_protocol back(&log);
        back.kind = k.kind;
        // The reader starts from trait 0x10, so for QR5B, whose taken mask lacks SETTING_TRAIT,
        // the expected trait is that 0x10 unchanged.
        back.loggerSettings.trait = 0x10;
        ASSERT_EQ(ReadInfoFile(&back, path.c_str()), 1);
        EXPECT_EQ(back.savedMask, k.taken);
        EXPECT_EQ(back.loggerSettings.capabilities, k.capabilities);
        EXPECT_EQ(back.loggerSettings.trait, k.trait);
        // The password is compared in plain text: it is expected to come back unsealed only when
        // the kind takes SETTING_APNPASSWD, and empty otherwise.
        EXPECT_STREQ(back.loggerSettings.apnPassword, (k.taken & SETTING_APNPASSWD) ? "pw0" : "");

        // A control character in every value: each key the reader looks up
        // is logged, in the order it looks.
        std::string hostile = Line("type", type) + Line("ports", "1 2 3 4 5\x01");
        // Each per-port line the QR5B reader looks up gets its own spoiled value too.
        for (int i = 1; i <= 5; ++i) hostile += Line("Port number=\"" + std::to_string(i) + "\" value", "1\x01");
        // Skips the header block ending at the first blank line; each line after it is key="value"
        // closed by "\"\r\n".
        size_t at = text.find("\r\n\r\n") + 4;
        // Each body line is cut before its closing quote and closed again after a '\x01', so the
        // control character sits inside the value; type is kept clean and ports was already added
        // spoiled.
        for (size_t end; (end = text.find("\"\r\n", at)) != std::string::npos; at = end + 3) {
            const std::string line = text.substr(at, end - at);
            if (line.rfind("type=", 0) != 0 && line.rfind("ports=", 0) != 0) hostile += line + "\x01\"\r\n";
        }
        // Only log text written after this point is matched, so earlier kinds' lines do not count.
        const size_t before = Slurp(logPath).size();
        itest::WriteText(path, FileOf(hostile));
        Vorn_protocol h(&log);
        h.kind = k.kind;
        ASSERT_EQ(ReadInfoFile(&h, path.c_str()), 1);
        EXPECT_EQ(Matches(Slurp(logPath).substr(before), "ReadInfoFile found a control character in the value of ",
                          "; not restored"),
                  k.lookups);
        // A value holding a control character is never restored, so nothing is marked as taken.
        EXPECT_EQ(h.savedMask, 0u);
    }
}

TEST(LoggerFields, ComparisonsAndNamesListTheSettingsInOneOrder) {
    const std::vector<std::string> order = {"name",   "sn",       "trait", "wake",  "ports",    "padc", "deviceid",
                                            "data",   "rmode",    "rch",   "rsch",  "depth",    "site", "lat",
                                            "lon",    "timezone", "apn",   "user",  "passwd",   "host", "authkey",
                                            "ipport", "report",   "ADC30", "ADC15", "VornBuild"};
    std::string joined;
    // Joins the keys with ", ": "name, sn, trait, ...".
    for (const std::string& key : order) joined += (joined.empty() ? "" : ", ") + key;

    itest::TempDir dir{"vorn-logger-fields"};
    const std::string logPath = dir.file("log.txt");
    VornLog log(logPath.c_str(), LOG_TRAFFIC, 1);
    Vorn_protocol live(&log), file(nullptr);
    live.kind = file.kind = KIND_QR50;
    live.loggerSettings = Full("Qr50");
    // Salt 1 makes every value of the file's record differ from the live one, so every setting
    // must show up as a difference.
    file.loggerSettings = Full("Qr50", 1);
    // Every setting is marked as present in the file, so none is left out of the comparison.
    file.savedMask = kAllSettings;
    EXPECT_EQ(SettingNames(live, kAllSettings), joined);

    std::vector<std::string> differing;
    for (const SettingDifference& d : OwnDifferences(live, kAllSettings, {&file}, kAllSettings))
        differing.push_back(d.key);
    EXPECT_EQ(differing, order);

    // Taken over what the unit holds: one log line each.
    uint32_t captured = kAllSettings;
    // Taking from the file logs one "took" line per setting; they must come out in the same order
    // as the names and the differences.
    TakeFromEarlier(&live, file, kAllSettings, &captured, "VPSaveInfo", true);
    EXPECT_EQ(Matches(Slurp(logPath), "VPSaveInfo took ", " from the earlier settings file"), order);
}

}  // namespace logger_fields_test
