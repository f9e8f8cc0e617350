// The settings file on its own: format, look-ups, readers and writers of the
// three families, sealed secrets, and how the file is written.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "instrument/settings/fixture.h"
#include "sdi12/vorn_sdi12.h"

namespace {

using itest::FileOf;
using itest::Line;
using itest::Slurp;
using itest::WriteText;

// Clears the whole field first, then copies at most N-1 characters, so the result is always
// NUL-terminated and the bytes after the text are zero. For example, with N = 4 and "123456", the
// field holds "123".
template <size_t N>
void Set(char (&field)[N], const std::string& v) {
    std::memset(field, 0, N);
    std::strncpy(field, v.c_str(), N - 1);
}

// A fully held Qr50 record, secrets included.
SettingsRecord FullQr50() {
    // Value-initialised, so every field not set below starts at zero.
    SettingsRecord s{};
    // Marks every setting filled in below as held. kQr50FileBits is taken from the same value with
    // SETTING_VERSION removed, which is what a full read restores.
    s.validMask = 0x7FFEFFF | SETTING_BUILD;
    Set(s.modelName, "Qr50");
    Set(s.deviceId, "DEV00001");
    Set(s.deviceName, "LOGGER1");
    Set(s.serialNumber, "SN-0001");
    // The round trip expects this trait back unchanged. The look-up test also checks that its low
    // byte, 0x09, survives a serial number that contains "trait".
    s.trait = 0x4009;
    s.interval = 900;
    s.padc = 1200;
    // The last depth, 250, still fits in a byte. LoggerReaderRules shows that 256 makes the reader
    // skip the whole depth line.
    const uint8_t ports[5] = {1, 2, 3, 4, 5}, depths[5] = {10, 20, 30, 40, 250};
    std::memcpy(s.ports, ports, 5);
    std::memcpy(s.depths, depths, 5);
    const uint8_t s15[5] = {120, 121, 122, 123, 124}, o15[5] = {60, 61, 62, 63, 64};
    const uint8_t s30[5] = {100, 101, 102, 103, 104}, o30[5] = {50, 51, 52, 53, 54};
    std::memcpy(s.adc15Slopes, s15, 5);
    std::memcpy(s.adc15Offsets, o15, 5);
    std::memcpy(s.adc30Slopes, s30, 5);
    std::memcpy(s.adc30Offsets, o30, 5);
    s.rmode = 1;
    s.rch = 3;
    s.rsch = 0x1A2B;
    s.dataParameter = 7;
    Set(s.site, "North Field");
    // Written with a sign and five decimals, so the file holds "+46.73120" and "-12.50000".
    s.latitude = 46.7312;
    s.longitude = -12.5;
    s.timeZone = -22;
    s.reportMode = 2;
    Set(s.apn, "internet.example");
    Set(s.apnUser, "fielduser");
    // The APN password and the auth key are the two secrets. The writer seals them, and their
    // plain text must appear in neither the file nor the log.
    Set(s.apnPassword, "s3cret-APN-pw");
    Set(s.host, "data.example.org");
    Set(s.authKey, "00112233445566778899AABBCCDDEEFF");
    s.ipPort = 5000;
    Set(s.vornBuild, "B1234-77");
    return s;
}

// Every bit the Qr50 reader can restore.
constexpr SettingsMask kQr50FileBits = (0x7FFEFFF | SETTING_BUILD) & ~SETTING_VERSION;

// Compares every field a logger reader restores, except the two secrets. Those are checked one by
// one so a test can show that only a secret was lost. modelName, trait and capabilities are also
// left out, because the readers set them in their own way.
void ExpectSameLogger(const SettingsRecord& a, const SettingsRecord& b) {
    EXPECT_STREQ(a.deviceId, b.deviceId);
    EXPECT_STREQ(a.deviceName, b.deviceName);
    EXPECT_STREQ(a.serialNumber, b.serialNumber);
    EXPECT_EQ(a.interval, b.interval);
    EXPECT_EQ(a.padc, b.padc);
    EXPECT_EQ(0, std::memcmp(a.ports, b.ports, 5));
    EXPECT_EQ(0, std::memcmp(a.depths, b.depths, 5));
    EXPECT_EQ(0, std::memcmp(a.adc15Slopes, b.adc15Slopes, 5));
    EXPECT_EQ(0, std::memcmp(a.adc15Offsets, b.adc15Offsets, 5));
    EXPECT_EQ(0, std::memcmp(a.adc30Slopes, b.adc30Slopes, 5));
    EXPECT_EQ(0, std::memcmp(a.adc30Offsets, b.adc30Offsets, 5));
    EXPECT_EQ(a.rmode, b.rmode);
    EXPECT_EQ(a.rch, b.rch);
    EXPECT_EQ(a.rsch, b.rsch);
    EXPECT_EQ(a.dataParameter, b.dataParameter);
    EXPECT_STREQ(a.site, b.site);
    EXPECT_DOUBLE_EQ(a.latitude, b.latitude);
    EXPECT_DOUBLE_EQ(a.longitude, b.longitude);
    EXPECT_EQ(a.timeZone, b.timeZone);
    EXPECT_EQ(a.reportMode, b.reportMode);
    EXPECT_STREQ(a.apn, b.apn);
    EXPECT_STREQ(a.apnUser, b.apnUser);
    EXPECT_STREQ(a.host, b.host);
    EXPECT_EQ(a.ipPort, b.ipPort);
    EXPECT_STREQ(a.vornBuild, b.vornBuild);
}

// One object writing, a fresh one reading, both with the same seal key.
class SettingsFile : public ::testing::Test {
protected:
    // Members are built in declaration order: dir comes first so the paths can use it, and log
    // comes before vp and back, which are given its address. seal(dir) keeps the seal keys inside
    // the temporary folder.
    SettingsFile()
        : path(dir.file("OS4.settings.txt")),
          logPath(dir.file("log.txt")),
          log(logPath.c_str(), LOG_TRAFFIC, 1),
          seal(dir),
          vp(&log),
          back(&log) {}

    // The kind chooses which family's writer runs. Every test expects 1 on success.
    StatusCode writeAs(uint8_t kind) {
        vp.kind = kind;
        return WriteInfoFile(&vp, path.c_str());
    }
    // Reads into back by default. A test can pass a fresh object instead, so that state from an
    // earlier read cannot hide what this read restored or left alone.
    StatusCode readAs(uint8_t kind, Vorn_protocol* into = nullptr) {
        Vorn_protocol* v = into ? into : &back;
        v->kind = kind;
        return ReadInfoFile(v, path.c_str());
    }
    // Replaces the file with the given raw text, then reads it with the given kind.
    StatusCode readText(uint8_t kind, const std::string& text) {
        WriteText(path, text);
        return readAs(kind);
    }
    std::string file() const { return Slurp(path); }
    std::string logText() const { return Slurp(logPath); }

    itest::TempDir dir;
    std::string path;
    std::string logPath;
    VornLog log;
    itest::SealSandbox seal;
    Vorn_protocol vp;
    Vorn_protocol back;
};

// Only the keys in the mask are written, after the type line, one per line. The file must be
// readable and writable by its owner alone. The loop checks that no file whose name begins
// "OS4.settings.txt." is left in the folder.
TEST_F(SettingsFile, LayoutIsHeaderThenCrLfKeyValueLinesOwnerOnly) {
    vp.instSettings.mask = INFO_SN | INFO_CONFIG;
    Set(vp.instSettings.sn, "OS4-000042");
    Set(vp.instSettings.config, "1234");
    ASSERT_EQ(writeAs(KIND_OS4), 1);
    EXPECT_EQ(file(), FileOf(Line("type", "OS4") + Line("sn", "OS4-000042") + Line("config", "1234")));
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    for (const auto& e : std::filesystem::directory_iterator(dir.file("")))
        EXPECT_EQ(e.path().filename().string().find("OS4.settings.txt."), std::string::npos) << "temporary left";
}

// Each kind accepts only its own type string. The match is case-sensitive, so "os4" fails, and
// near names such as QZ and QZ40 are not interchangeable. Kinds without a reader give
// ERR_UNSUPPORTED whatever the type line says.
TEST_F(SettingsFile, TypeTestTable) {
    struct Case {
        uint8_t kind;
        std::string type;
        StatusCode result;
    };
    const Case cases[] = {
        {KIND_QR5B, "Qr5b", 1},
        {KIND_QR50, "Qr50", 1},
        {KIND_VS, "Survane", 1},
        {KIND_OLITE, "OLITE", 1},
        {KIND_QT, "QT", 1},
        {KIND_QZ40, "QZ40", 1},
        {KIND_QZ, "QZ", 1},
        {KIND_DIGITAL_SENSOR, "SOLQ5-RA", 1},
        {KIND_KRIG, "KRIG", 1},
        {KIND_R7K, "R7K", 1},
        {KIND_QCD, "QCD", 1},
        {KIND_KV, "KV", 1},
        {KIND_OS4, "OS4", 1},
        {KIND_KSA, "KSA", 1},
        {KIND_VT6C, "VT6C", 1},
        {KIND_OS4, "Qr50", ERR_UNEXPECTED_REPLY},
        {KIND_QR50, "Qr5b", ERR_UNEXPECTED_REPLY},
        {KIND_QZ, "QZ40", ERR_UNEXPECTED_REPLY},
        {KIND_QZ40, "QZ", ERR_UNEXPECTED_REPLY},
        {KIND_OS4, "os4", ERR_UNEXPECTED_REPLY},
        {KIND_DIGITAL_SENSOR, "OS4", ERR_UNEXPECTED_REPLY},
        {KIND_UNKNOWN, "UNKNOWN", ERR_UNSUPPORTED},
        {KIND_QR5, "QR5", ERR_UNSUPPORTED},
        {KIND_CV, "CV", ERR_UNSUPPORTED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type + " read as kind " + std::to_string(c.kind));
        // A fresh object for each case, so a rejected read can be seen to leave both masks at
        // zero.
        Vorn_protocol fresh(&log);
        WriteText(path, FileOf(Line("type", c.type)));
        EXPECT_EQ(readAs(c.kind, &fresh), c.result);
        // Negative results are errors, and a rejected file must change nothing.
        if (c.result < 0) {
            EXPECT_EQ(fresh.instSettings.mask, 0u) << "nothing changed";
            EXPECT_EQ(fresh.savedMask, 0u);
        }
    }
    // What every family's writer writes passes its own reader.
    for (uint8_t kind : {KIND_QR5B, KIND_QR50, KIND_VS, KIND_QZ, KIND_KSA, KIND_DIGITAL_SENSOR, KIND_OS4}) {
        SCOPED_TRACE(int(kind));
        // The model name is set to the kind's own type string before each write.
        Set(vp.loggerSettings.modelName, SettingsFileType(kind));
        ASSERT_EQ(writeAs(kind), 1);
        EXPECT_EQ(readAs(kind), 1);
    }
}

// A null or empty path is an argument error for both reading and writing. A missing file, a folder
// and an unreadable file each give their own code. An empty file and one byte over
// kSettingsFileMax are both rejected as an unexpected reply.
TEST_F(SettingsFile, ReadErrors) {
    back.kind = KIND_OS4;
    EXPECT_EQ(ReadInfoFile(&back, nullptr), ERR_ARGUMENT);
    EXPECT_EQ(ReadInfoFile(&back, ""), ERR_ARGUMENT);
    EXPECT_EQ(WriteInfoFile(&back, ""), ERR_ARGUMENT);
    EXPECT_EQ(ReadInfoFile(&back, dir.file("missing.txt").c_str()), ERR_SETTINGS_FILE_MISSING);
    EXPECT_EQ(ReadInfoFile(&back, dir.file("").c_str()), ERR_SETTINGS_FILE_HANDLE) << "a folder";
    EXPECT_EQ(readText(KIND_OS4, ""), ERR_UNEXPECTED_REPLY) << "an empty file";
    EXPECT_EQ(readText(KIND_OS4, std::string(kSettingsFileMax + 1, 'x')), ERR_UNEXPECTED_REPLY) << "too large";
    // Skipped when running as root, because root can read the file whatever its permission bits.
    if (geteuid() != 0) {
        WriteText(path, FileOf(Line("type", "OS4")));
        // Permission bits of 0 make the open fail, which must be reported as an access error
        // rather than a missing file.
        ASSERT_EQ(chmod(path.c_str(), 0), 0);
        EXPECT_EQ(ReadInfoFile(&back, path.c_str()), ERR_SETTINGS_FILE_ACCESS);
    }
}

// Each value below holds text that matches a later key. A key must count only where it starts a
// line, or these values would be read as those keys.
TEST_F(SettingsFile, KeysCountOnlyAtALineStart) {
    // Each value holds the name of a later key.
    vp.loggerSettings = FullQr50();
    Set(vp.loggerSettings.deviceId, "Church");       // rch
    Set(vp.loggerSettings.deviceName, "Glasnow");    // sn
    Set(vp.loggerSettings.serialNumber, "Straits");  // trait
    Set(vp.loggerSettings.site, "Platte Avalon");    // lat, lon
    ASSERT_EQ(writeAs(KIND_QR50), 1);
    ASSERT_EQ(readAs(KIND_QR50), 1);
    ExpectSameLogger(back.loggerSettings, vp.loggerSettings);
    // Only the low byte is checked here, since the full trait depends on rsch (see
    // LoggerReaderRules).
    EXPECT_EQ(back.loggerSettings.trait & 0xFF, 0x09);

    struct Case {
        std::string text;
        const char* key;
        std::string value;
    };
    // Cases in turn: a key at the start of a line whose value names another key (site/lat); exact
    // key names, so adccal is not adc; a longer key ending in the name (xsn) does not count; the
    // first of two duplicates wins; a key inside a value or after indentation does not count; an
    // empty first value counts as not found, and the later duplicate is not used; a missing
    // closing quote takes the rest of the text.
    const Case cases[] = {
        {Line("site", "Platte") + Line("lat", "+1.5"), "lat", "+1.5"},
        {Line("adccal", "cal") + Line("adc", "raw"), "adc", "raw"},
        {Line("xsn", "no") + Line("sn", "yes"), "sn", "yes"},
        {"sn=\"first\"\r\n" + Line("sn", "second"), "sn", "first"},
        {Line("name", "Basin sn=\"x"), "sn", ""},
        {Line("name", "a") + "  sn=\"indented\"\r\n", "sn", ""},
        {Line("sn", "") + Line("sn", "later"), "sn", ""},
        {"sn=\"unterminated", "sn", "unterminated"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Starts as "junk" to show that a miss empties the buffer rather than leaving it as it
        // was.
        char v[32] = "junk";
        // Found means a value that is not empty, so every empty expected value also expects false.
        EXPECT_EQ(GetInfoString(c.text.c_str(), c.key, v, sizeof v), !c.value.empty());
        EXPECT_EQ(v, c.value);
    }
    // Four bytes hold three characters and the NUL. A truncated value still counts as found.
    char cut[4];
    EXPECT_TRUE(GetInfoString(Line("sn", "123456").c_str(), "sn", cut, sizeof cut));
    EXPECT_STREQ(cut, "123");
}

// Leading spaces and a sign are accepted, and digits followed by other text still count (12abc
// gives 12). INT32_MIN fits. 2147483648, one above INT32_MAX, and longer overflows are refused. A
// lone sign or no digits at all is not found.
TEST_F(SettingsFile, NumbersCountOnlyWhenDigitsWereParsed) {
    struct LongCase {
        std::string value;
        bool found;
        int32_t v;
    };
    const LongCase longs[] = {
        {"42", true, 42},
        {" -7", true, -7},
        {"+5", true, 5},
        {"12abc", true, 12},
        {"-2147483648", true, INT32_MIN},
        {"", false, 99},
        {"abc", false, 99},
        {"-", false, 99},
        {"2147483648", false, 99},
        {"99999999999999999999", false, 99},
    };
    for (const auto& c : longs) {
        SCOPED_TRACE(c.value);
        // The 99 sentinel proves that a refused value leaves the output untouched.
        int32_t v = 99;
        EXPECT_EQ(GetInfoLong(Line("n", c.value).c_str(), "n", &v), c.found);
        EXPECT_EQ(v, c.v);
    }
    struct DoubleCase {
        std::string value;
        bool found;
        double v;
    };
    // "1,5" is read as 1 because parsing stops at the comma. Two signs, and the spelled values nan
    // and inf, are refused, as is any text without digits.
    const DoubleCase doubles[] = {
        {"+52.12345", true, 52.12345},
        {"-12.50000", true, -12.5},
        {"7", true, 7.0},
        {"1,5", true, 1.0},
        {"", false, 99.0},
        {"+-1", false, 99.0},
        {"nan", false, 99.0},
        {"inf", false, 99.0},
        {"north", false, 99.0},
    };
    for (const auto& c : doubles) {
        SCOPED_TRACE(c.value);
        double v = 99.0;
        EXPECT_EQ(GetInfoDouble(Line("d", c.value).c_str(), "d", &v), c.found);
        EXPECT_DOUBLE_EQ(v, c.v);
    }

    // In the readers: an empty number restores nothing.
    ASSERT_EQ(
        readText(KIND_QR50, FileOf(Line("type", "Qr50") + Line("wake", "") + Line("lat", "") + Line("padc", "1200"))),
        1);
    // Empty wake and lat lines restore nothing, so only padc sets its bit.
    EXPECT_EQ(back.savedMask, SETTING_PADC);
    // hadj is preset to "kept" to show that the OS4 reader replaces it when a tau key is present.
    // That tau key is empty, so hadjParts carries only the hadj half, and the mask gains
    // INFO_HADJ.
    back.instSettings = {};
    Set(back.instSettings.hadj, "kept");
    ASSERT_EQ(readText(KIND_OS4, FileOf(Line("type", "OS4") + Line("tau", "") + Line("hadj", "1.0"))), 1);
    EXPECT_STREQ(back.instSettings.hadj, "1.0") << "beside a tau key";
    EXPECT_EQ(back.instSettings.hadjParts, HADJ_PART_HADJ) << "an empty tau is not held";
    EXPECT_EQ(back.instSettings.mask, INFO_TYPE | INFO_HADJ);
}

// Kind 15's reader takes hadj only beside a tau key, and restores it only
// when it holds a value; the OLITE reader, whose files carry only the
// halves that were read, takes each half on its own.
TEST_F(SettingsFile, HadjAndTauInTheReaders) {
    struct Case {
        const char* what;
        uint8_t kind;
        std::string lines;
        InstInfoMask mask;
        const char* hadj;
        int32_t tau;
        uint8_t parts;
    };
    // For the OS4 kind, a tau key makes the reader overwrite hadj and tau even when hadj is empty
    // (cases one and three), but INFO_HADJ is set only when hadj holds a value. Without a tau key,
    // both stay at their preset values. For OLITE, each half sets its own part bit, and any part
    // sets INFO_HADJ.
    const Case cases[] = {
        {"config, tau 0, empty hadj", KIND_OS4, Line("config", "1234") + Line("tau", "0") + Line("hadj", ""),
         INFO_TYPE | INFO_CONFIG, "", 0, 0},
        {"no tau key", KIND_OS4, Line("hadj", "1.0"), INFO_TYPE, "kept", 77, 0},
        {"tau without hadj", KIND_OS4, Line("tau", "5"), INFO_TYPE, "", 5, 0},
        {"both", KIND_OS4, Line("tau", "5") + Line("hadj", "2.0"), INFO_TYPE | INFO_HADJ, "2.0", 5,
         HADJ_PART_HADJ | HADJ_PART_TAU},
        {"OLITE: hadj without tau", KIND_OLITE, Line("hadj", "1.0"), INFO_TYPE | INFO_HADJ, "1.0", 77, HADJ_PART_HADJ},
        {"OLITE: tau 0, empty hadj", KIND_OLITE, Line("tau", "0") + Line("hadj", ""), INFO_TYPE | INFO_HADJ, "", 0,
         HADJ_PART_TAU},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Vorn_protocol r(&log);
        // Preset values, so a case can tell "left alone" (kept, 77) apart from "overwritten with
        // empty or zero".
        Set(r.instSettings.hadj, "kept");
        r.instSettings.tau = 77;
        WriteText(path, FileOf(Line("type", SettingsFileType(c.kind)) + c.lines));
        ASSERT_EQ(readAs(c.kind, &r), 1);
        EXPECT_EQ(r.instSettings.mask, c.mask);
        EXPECT_STREQ(r.instSettings.hadj, c.hadj);
        EXPECT_EQ(r.instSettings.tau, c.tau);
        EXPECT_EQ(r.instSettings.hadjParts, c.parts);
        // config is checked only in the case that expects it to be restored.
        if (c.mask & INFO_CONFIG) {
            EXPECT_STREQ(r.instSettings.config, "1234");
        }
    }
}

// name and config are filled in but not in the mask, so the writer must leave them out. The reader
// adds INFO_TYPE to what it finds.
TEST_F(SettingsFile, OnlyCapturedSettingsAreWritten) {
    vp.instSettings.mask = INFO_SN;
    Set(vp.instSettings.sn, "QCD-1");
    Set(vp.instSettings.name, "never");
    Set(vp.instSettings.config, "read");
    ASSERT_EQ(writeAs(KIND_QCD), 1);
    EXPECT_EQ(file(), FileOf(Line("type", "QCD") + Line("sn", "QCD-1")));
    ASSERT_EQ(readAs(KIND_QCD), 1);
    EXPECT_EQ(back.instSettings.mask, INFO_TYPE | INFO_SN);

    vp.loggerSettings = {};
    // SETTING_VERSION is held but is neither written nor restored, so the read gives only
    // SETTING_NAME. capabilities is then set by the Qr50 reader from its family, not from the
    // file.
    vp.loggerSettings.validMask = SETTING_NAME | SETTING_VERSION;
    Set(vp.loggerSettings.modelName, "Qr50");
    Set(vp.loggerSettings.deviceName, "LOG7");
    ASSERT_EQ(writeAs(KIND_QR50), 1);
    EXPECT_EQ(file(), FileOf(Line("type", "Qr50") + Line("name", "LOG7")));
    ASSERT_EQ(readAs(KIND_QR50), 1);
    EXPECT_EQ(back.savedMask, SETTING_NAME);
    EXPECT_EQ(back.loggerSettings.capabilities, 0x707FFF7u);
}

// A carriage return in tadj and a tab in eqn01 are refused. tadj stays empty and loses its mask
// bit. The eqn records stop at the bad one, so eqn02 is dropped even though its value is valid.
// Each refusal is logged by key or record index.
TEST_F(SettingsFile, ControlCharactersAreNeverRestoredNorWritten) {
    const std::string text = FileOf(Line("type", "OS4") + Line("config", "1234") + Line("tadj", "0.1\rset -sn EVIL") +
                                    Line("eqn00", "A 1") + Line("eqn01", "B\t2") + Line("eqn02", "C 3"));
    ASSERT_EQ(readText(KIND_OS4, text), 1);
    EXPECT_EQ(back.instSettings.mask, INFO_TYPE | INFO_CONFIG | INFO_EQN);
    EXPECT_STREQ(back.instSettings.tadj, "");
    EXPECT_EQ(itest::RecordTexts(back.eqnRecords), std::vector<std::string>{"A 1"});
    const std::string logged = logText();
    EXPECT_NE(logged.find("ReadInfoFile found a control character in the value of tadj; not restored"),
              std::string::npos);
    EXPECT_NE(logged.find("GetRecords_File found a control character in \"eqn\" 1; not restored"), std::string::npos);

    // A line feed in site and a carriage return in wake both refuse those settings, while the
    // clean name is still restored.
    ASSERT_EQ(readText(KIND_QR50, FileOf(Line("type", "Qr50") + Line("site", "A\nB") + Line("wake", "60\r") +
                                         Line("name", "OK1"))),
              1);
    EXPECT_EQ(back.savedMask, SETTING_NAME);

    // Writing: a quote or a line end in a value leaves that line out.
    vp.instSettings.mask = INFO_CONFIG | INFO_TADJ | INFO_EQN;
    // The quote keeps config out of the file, with a log line. The eqn record holding CR LF is
    // dropped, and the records after it are renumbered, so "C 3" is written as eqn01.
    Set(vp.instSettings.config, "12\"34");
    Set(vp.instSettings.tadj, "0.15");
    itest::FillRecords(&vp.eqnRecords, {"A 1", "B\r\n2", "C 3"});
    ASSERT_EQ(writeAs(KIND_OS4), 1);
    EXPECT_EQ(file(), FileOf(Line("type", "OS4") + Line("tadj", "0.15") + Line("eqn00", "A 1") + Line("eqn01", "C 3")));
    EXPECT_NE(logText().find("WriteInfoFile did not write config: the value holds a quote or a control character"),
              std::string::npos);
}

TEST_F(SettingsFile, RecordsFromTheFile) {
    // Builds key lines named word plus a two-digit index, for example eqn00. Indices above 99
    // widen to three digits.
    auto keys = [](const std::string& word, const std::vector<std::pair<int, std::string>>& entries) {
        std::string t;
        for (const auto& [i, v] : entries) {
            char key[16];
            std::snprintf(key, sizeof key, "%s%02d", word.c_str(), i);
            t += Line(key, v);
        }
        return t;
    };
    const std::string hundred(100, 'q');
    struct Case {
        std::string text;
        StatusCode result;
        std::vector<std::string> texts;
    };
    // Reading stops at the first gap (eqn05 is missing, so eqn06 is ignored) or at the first empty
    // value. Values are cut to 100 characters. A text with no eqn key returns 0 and still empties
    // the set. The same happens with only xeqn00, which does not count. An empty eqn00 returns 1
    // with no records.
    const Case cases[] = {
        {keys("eqn", {{0, "a"}, {1, "b"}, {2, "c"}, {3, "d"}, {4, "e"}, {6, "g"}}), 1, {"a", "b", "c", "d", "e"}},
        {keys("eqn", {{0, "a"}, {1, "b"}, {2, ""}, {3, "d"}}), 1, {"a", "b"}},
        {keys("eqn", {{0, hundred}}), 1, {hundred}},
        {keys("eqn", {{0, hundred + "rest"}}), 1, {hundred}},
        {keys("user", {{0, "u"}}), 0, {}},
        {"xeqn00=\"a\"\r\n", 0, {}},
        {keys("eqn", {{0, ""}}), 1, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Preloads one record each time, to show the reader replaces the set rather than appending
        // to it.
        itest::FillRecords(&back.eqnRecords, {"old"});
        EXPECT_EQ(GetRecords_File(&back, &back.eqnRecords, RECORD_EQN, c.text.c_str()), c.result);
        EXPECT_EQ(itest::RecordTexts(back.eqnRecords), c.texts);
    }
    std::string all;
    // 120 keys, user00 through user119. The three-digit ones must also be found.
    for (int i = 0; i < 120; ++i) all += keys("user", {{i, "t" + std::to_string(i)}});
    EXPECT_EQ(GetRecords_File(&back, &back.userRecords, RECORD_USER, all.c_str()), 1);
    EXPECT_EQ(back.userRecords.count, 120) << "past user99, as far as a capture reads";
    EXPECT_STREQ(back.userRecords.records[119].text, "t119");
    // 3 is not a known record kind. The call gives ERR_VALUE and leaves the 120 records as they
    // were.
    EXPECT_EQ(GetRecords_File(&back, &back.userRecords, 3, all.c_str()), ERR_VALUE);
    EXPECT_EQ(back.userRecords.count, 120) << "a bad kind changes nothing";
    const std::string logged = logText();
    EXPECT_NE(logged.find("GetRecords_File found a non-null \"eqn\" set"), std::string::npos);
    // Comes from the case with eqn00 to eqn03 where eqn02 is empty: four keys were seen and two
    // records were kept.
    EXPECT_NE(logged.find("GetRecords_File retrieved 2 of 4 \"eqn\" records"), std::string::npos) << logged;
    EXPECT_NE(logged.find("GetRecords_File found \"eqn\" 1 as \"b\""), std::string::npos);
    EXPECT_NE(logged.find("GetRecords_File found an unexpected record type \"3\""), std::string::npos);
}

TEST_F(SettingsFile, Os4RoundTrip) {
    InstrumentSettings& s = vp.instSettings;
    s.mask = INFO_SN | INFO_CONFIG | INFO_USER | INFO_EQN | INFO_TADJ;
    Set(s.sn, "OS4-000042");
    Set(s.config, "1234");
    Set(s.tadj, "0.15");
    const std::vector<std::string> users = {"MwkwCTEJWmV0YQ==", "MwkwCTIJQWlyU2FtcGxlMDEJNQ==", "MQkxCTEJYmV0YQk3"};
    const std::vector<std::string> eqns = {"Soil_water 0.5*x+1.2", "Depth d=2*x"};
    itest::FillRecords(&vp.userRecords, users);
    itest::FillRecords(&vp.eqnRecords, eqns);
    ASSERT_EQ(writeAs(KIND_OS4), 1);
    // The search string has user02 directly followed by eqn00, so user records are written before
    // eqn records, each with a two-digit index.
    EXPECT_NE(file().find(Line("user02", users[2]) + Line("eqn00", eqns[0])), std::string::npos);

    ASSERT_EQ(readAs(KIND_OS4), 1);
    const InstrumentSettings& r = back.instSettings;
    EXPECT_EQ(r.mask, INFO_TYPE | INFO_SN | INFO_CONFIG | INFO_USER | INFO_EQN | INFO_TADJ);
    EXPECT_STREQ(r.config, "1234");
    EXPECT_STREQ(r.tadj, "0.15");
    EXPECT_STREQ(r.sn, "OS4-000042") << "the file is the only copy on the resume path";
    EXPECT_EQ(itest::RecordTexts(back.userRecords), users);
    EXPECT_EQ(itest::RecordTexts(back.eqnRecords), eqns);
}

// Only a marked, sealed form of each secret is written. The other values keep their fixed formats:
// a signed five-decimal lat/lon and space-separated ports and depths.
TEST_F(SettingsFile, LoggerRoundTripKeepsItsSecretsSealed) {
    vp.loggerSettings = FullQr50();
    ASSERT_EQ(writeAs(KIND_QR50), 1);
    const std::string text = file();
    EXPECT_EQ(text.find("s3cret-APN-pw"), std::string::npos);
    EXPECT_EQ(text.find("00112233445566778899AABBCCDDEEFF"), std::string::npos);
    EXPECT_NE(text.find("passwd=\"vseal1:"), std::string::npos);
    EXPECT_NE(text.find("authkey=\"vseal1:"), std::string::npos);
    EXPECT_NE(text.find(Line("lat", "+46.73120") + Line("lon", "-12.50000")), std::string::npos);
    EXPECT_NE(text.find(Line("ports", "1 2 3 4 5") + Line("depth", "10 20 30 40 250")), std::string::npos);

    ASSERT_EQ(readAs(KIND_QR50), 1);
    ExpectSameLogger(back.loggerSettings, vp.loggerSettings);
    EXPECT_STREQ(back.loggerSettings.apnPassword, "s3cret-APN-pw");
    EXPECT_STREQ(back.loggerSettings.authKey, "00112233445566778899AABBCCDDEEFF");
    // Every setting the Qr50 reader knows comes back, including both unsealed secrets.
    EXPECT_EQ(back.savedMask, kQr50FileBits);
    EXPECT_EQ(back.loggerSettings.trait, 0x4009) << "rsch adds known and radio";

    // Written back with LF line ends alone: read as it was.
    Vorn_protocol lf(&log);
    // Converting every CR LF to LF alone must give the same restored settings.
    WriteText(path, itest::LfOnly(text));
    ASSERT_EQ(readAs(KIND_QR50, &lf), 1);
    ExpectSameLogger(lf.loggerSettings, vp.loggerSettings);
    EXPECT_STREQ(lf.loggerSettings.apnPassword, "s3cret-APN-pw");
    EXPECT_STREQ(lf.loggerSettings.authKey, "00112233445566778899AABBCCDDEEFF");
    EXPECT_EQ(lf.savedMask, kQr50FileBits);

    // One hex digit changed in the password: only that setting is lost.
    std::string tampered = text;
    // The passwd key and marker take 15 characters, so +20 lands inside the sealed payload. The
    // character is flipped between 'a' and 'b', so it always changes. The payload then fails to
    // unseal, which costs only SETTING_APNPASSWD and leaves the password empty.
    const size_t at = tampered.find("passwd=\"vseal1:") + 20;
    tampered[at] = tampered[at] == 'a' ? 'b' : 'a';
    Vorn_protocol t(&log);
    WriteText(path, tampered);
    ASSERT_EQ(readAs(KIND_QR50, &t), 1);
    EXPECT_EQ(t.savedMask, kQr50FileBits & ~SETTING_APNPASSWD);
    EXPECT_STREQ(t.loggerSettings.apnPassword, "");

    // Another key: neither secret comes back, everything else does.
    WriteText(path, text);
    // Switches the sandbox to a different key set. The seal call checks that sealing works with
    // those keys before the file written under the first keys is read.
    seal.useKeys(dir.file("other-keys"));
    char other[plat::kSealedTextMax + 1];
    ASSERT_EQ(plat::SealSecret("passwd", "another key's own", other, sizeof other), 1);
    Vorn_protocol o(&log);
    ASSERT_EQ(readAs(KIND_QR50, &o), 1);
    EXPECT_EQ(o.savedMask, kQr50FileBits & ~(SETTING_APNPASSWD | SETTING_AUTHKEY));
    EXPECT_STREQ(o.loggerSettings.authKey, "");

    // A plain value (a file written without sealing) is taken; an empty one
    // restores nothing.
    Vorn_protocol p(&log);
    // Unmarked text is taken as the secret itself. The empty authkey restores nothing, so only
    // SETTING_APNPASSWD is set.
    WriteText(path, FileOf(Line("type", "Qr50") + Line("passwd", "plainpw") + Line("authkey", "")));
    ASSERT_EQ(readAs(KIND_QR50, &p), 1);
    EXPECT_EQ(p.savedMask, SETTING_APNPASSWD);
    EXPECT_STREQ(p.loggerSettings.apnPassword, "plainpw");

    // No secret reaches the log, whether sealed or plain. A failed unseal is reported by key name
    // alone.
    const std::string logged = logText();
    EXPECT_EQ(logged.find("s3cret-APN-pw"), std::string::npos);
    EXPECT_EQ(logged.find("00112233445566778899AABBCCDDEEFF"), std::string::npos);
    EXPECT_EQ(logged.find("plainpw"), std::string::npos);
    EXPECT_NE(logged.find("ReadInfoFile could not unseal passwd"), std::string::npos);
}

// With an empty machine id, sealing fails. The writer still succeeds, writes both secret keys with
// empty values, and records in notKept, comma-separated in writing order, the keys a restore would
// not bring back.
TEST_F(SettingsFile, SecretThatCannotBeSealedIsWrittenEmpty) {
    vp.loggerSettings = FullQr50();
    seal.writeMachineId("");  // no machine id: nothing can be sealed
    ASSERT_EQ(writeAs(KIND_QR50), 1);
    const std::string text = file();
    EXPECT_NE(text.find(Line("passwd", "")), std::string::npos);
    EXPECT_NE(text.find(Line("authkey", "")), std::string::npos);
    EXPECT_EQ(text.find("s3cret"), std::string::npos);
    EXPECT_EQ(vp.notKept, "passwd, authkey") << "a restore from the file would bring neither back";
    const std::string logged = logText();
    EXPECT_NE(logged.find("WriteInfoFile could not seal passwd (error -1); written empty"), std::string::npos);
    EXPECT_EQ(logged.find("s3cret"), std::string::npos);
}

// ADC15 is not restored because its first offset is 255, although the values are still stored in
// the record. ADC30 is restored. A ports line with four numbers, and a depth line with a number
// above 255, are each skipped whole.
TEST_F(SettingsFile, LoggerReaderRules) {
    // ADC offsets whose first value is 255 are stored but not restored.
    ASSERT_EQ(readText(KIND_QR50, FileOf(Line("type", "Qr50") + Line("ADC15 slopes", "120 1 2 3 4") +
                                         Line("ADC15 offsets", "255 1 2 3 4") + Line("ADC30 slopes", "9 9 9 9 9") +
                                         Line("ADC30 offsets", "8 8 8 8 8") + Line("ports", "1 2 3 4") +
                                         Line("depth", "1 2 3 4 256"))),
              1);
    EXPECT_EQ(back.savedMask, SETTING_ADC30);
    EXPECT_EQ(back.loggerSettings.adc15Offsets[0], 255);
    EXPECT_EQ(back.loggerSettings.ports[0], 0) << "four numbers leave the ports alone";
    EXPECT_EQ(back.loggerSettings.depths[0], 0) << "a number above 255 leaves the depths alone";

    // Qr5b: the ports line of this program's writer, and the old five keys.
    vp.loggerSettings = {};
    // After a Qr5b round trip, every held bit except SETTING_VERSION comes back, and capabilities
    // is set by the Qr5b reader.
    vp.loggerSettings.validMask = 0x8000077;
    Set(vp.loggerSettings.modelName, "Qr5b");
    Set(vp.loggerSettings.deviceName, "QB1");
    Set(vp.loggerSettings.serialNumber, "QB-77");
    vp.loggerSettings.interval = 600;
    vp.loggerSettings.padc = 1500;
    const uint8_t ports[5] = {9, 8, 7, 6, 5};
    std::memcpy(vp.loggerSettings.ports, ports, 5);
    Set(vp.loggerSettings.vornBuild, "QB-B2");
    ASSERT_EQ(writeAs(KIND_QR5B), 1);
    Vorn_protocol q(&log);
    ASSERT_EQ(readAs(KIND_QR5B, &q), 1);
    EXPECT_EQ(q.savedMask, 0x8000077u & ~SETTING_VERSION);
    EXPECT_EQ(0, std::memcmp(q.loggerSettings.ports, ports, 5));
    EXPECT_EQ(q.loggerSettings.padc, 1500);
    EXPECT_EQ(q.loggerSettings.capabilities, 0x474BEu);

    Vorn_protocol k(&log);
    std::string old;
    // The older layout has one key per port, named with embedded quotes, for example Port
    // number="1" value. All five together set SETTING_PORTS, and port 5 gets 15.
    for (int i = 1; i <= 5; ++i) old += Line("Port number=\"" + std::to_string(i) + "\" value", std::to_string(10 + i));
    WriteText(path, FileOf(Line("type", "Qr5b") + old));
    ASSERT_EQ(readAs(KIND_QR5B, &k), 1);
    EXPECT_EQ(k.savedMask, SETTING_PORTS);
    EXPECT_EQ(k.loggerSettings.ports[4], 15);

    // Survane: rsch makes the trait "known, with radio".
    Vorn_protocol v(&log);
    // rsch also sets SETTING_TRAIT, and the trait becomes 0x4001 even though the file has no trait
    // key.
    WriteText(path, FileOf(Line("type", "Survane") + Line("name", "SV1") + Line("rch", "3") + Line("rsch", "77") +
                           Line("data", "5")));
    ASSERT_EQ(readAs(KIND_VS, &v), 1);
    EXPECT_EQ(v.savedMask, SETTING_NAME | SETTING_RCH | SETTING_RSCH | SETTING_TRAIT | SETTING_DATAPARAM);
    EXPECT_EQ(v.loggerSettings.trait, 0x4001);
    EXPECT_EQ(v.loggerSettings.capabilities, 0x24583u);
}

TEST_F(SettingsFile, OtherInstrumentRoundTrip) {
    InstrumentSettings& s = vp.instSettings;
    // A raw mask. The reader must return it unchanged, with only INFO_TYPE added.
    s.mask = 0xAC0013;  // what a KV capture asks for
    Set(s.name, "KV7");
    Set(s.sn, "KV-0007");
    s.contr = 5;
    Set(s.adc15, "1.01 0.02");
    Set(s.adc30, "0.99 -0.01");
    Set(s.kvUnits, "kPa");
    Set(s.cal[0], "c0 1 2");
    Set(s.cal[1], "c1 3 4");
    Set(s.cal[2], "c2 5 6");
    ASSERT_EQ(writeAs(KIND_KV), 1);
    ASSERT_EQ(readAs(KIND_KV), 1);
    const InstrumentSettings& r = back.instSettings;
    EXPECT_EQ(r.mask, INFO_TYPE | 0xAC0013u);
    EXPECT_STREQ(r.name, "KV7");
    EXPECT_STREQ(r.sn, "KV-0007");
    EXPECT_EQ(r.contr, 5);
    EXPECT_STREQ(r.adc15, "1.01 0.02");
    EXPECT_STREQ(r.adc30, "0.99 -0.01");
    EXPECT_STREQ(r.kvUnits, "kPa");
    EXPECT_STREQ(r.cal[2], "c2 5 6");
    // Only three calibration lines were set, so the fourth comes back empty.
    EXPECT_STREQ(r.cal[3], "");
}

TEST_F(SettingsFile, SensorRoundTrip) {
    // The sensor writer uses the link's identification, address and calibration. addressInt is the
    // address character's code, 98 for 'b'.
    VornSDI12& link = *vp.sensorLink;
    Set(link.identification, "VELQUOR 8RA   123");
    link.address = 'b';
    Set(link.x4Calibration, "1.0312,-0.0044");
    ASSERT_EQ(writeAs(KIND_DIGITAL_SENSOR), 1);
    EXPECT_EQ(file(), FileOf(Line("type", "SOLQ5-RA") + Line("identity", "VELQUOR 8RA   123") + Line("address", "b") +
                             Line("addressInt", "98") + Line("calibration", "1.0312,-0.0044")));
    // The same file is read with CR LF line ends, then again after conversion to LF.
    for (const bool lfOnly : {false, true}) {
        SCOPED_TRACE(lfOnly ? "LF" : "CR LF");
        if (lfOnly) WriteText(path, itest::LfOnly(file()));
        // Resets the address and calibration before each read, so the values seen afterwards must
        // have come from the file.
        back.sensorLink->address = '0';
        Set(back.sensorLink->x4Calibration, "");
        ASSERT_EQ(readAs(KIND_DIGITAL_SENSOR), 1);
        EXPECT_EQ(back.sensorLink->address, 'b');
        EXPECT_STREQ(back.sensorLink->x4Calibration, "1.0312,-0.0044");
        EXPECT_STREQ(back.sensorLink->identification, "") << "identity is not read";
    }

    // Only an SDI-12 address is taken.
    for (const char* bad : {"13", "33", "300", "-1"}) {
        SCOPED_TRACE(bad);
        back.sensorLink->address = '4';
        ASSERT_EQ(readText(KIND_DIGITAL_SENSOR, FileOf(Line("type", "SOLQ5-RA") + Line("addressInt", bad))), 1);
        EXPECT_EQ(back.sensorLink->address, '4');
    }
}

// With no current file, the call returns 0 and creates nothing. Otherwise it replaces an existing
// earlier copy with the current file, readable by its owner only. An empty path is an argument
// error.
TEST_F(SettingsFile, EarlierFileIsKeptBesideIt) {
    const std::string prev = path + kPreviousSuffix;
    EXPECT_EQ(KeepPreviousSettingsFile(path.c_str()), 0);
    EXPECT_FALSE(std::filesystem::exists(prev));
    WriteText(path, FileOf(Line("type", "OS4") + Line("config", "good")));
    WriteText(prev, "older");
    ASSERT_EQ(KeepPreviousSettingsFile(path.c_str()), 1);
    EXPECT_EQ(Slurp(prev), Slurp(path));
    struct stat st {};
    ASSERT_EQ(stat(prev.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(KeepPreviousSettingsFile(""), ERR_ARGUMENT);
}

TEST_F(SettingsFile, FailedWriteLeavesTheOldFileWhole) {
    const std::string good = FileOf(Line("type", "OS4") + Line("config", "good"));
    WriteText(path, good);
    vp.instSettings.mask = INFO_EQN;
    // Fifty 90-character records are far beyond the 1024-byte file size limit set below.
    itest::FillRecords(&vp.eqnRecords, std::vector<std::string>(50, std::string(90, 'e')));

    // A full disk, as far as this process is concerned.
    struct rlimit old {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // SIGXFSZ is ignored so that going over the size limit fails the write call instead of ending
    // the process.
    void (*oldHandler)(int) = signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    small.rlim_cur = 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const StatusCode r = writeAs(KIND_OS4);
    // The limit and the handler are restored before any check, so the test's own output is written
    // without the limit.
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, oldHandler);

    // The failed write must report ERR_FAILED, keep the old file byte for byte, and leave no
    // temporary file behind.
    EXPECT_EQ(r, ERR_FAILED);
    EXPECT_EQ(file(), good);
    for (const auto& e : std::filesystem::directory_iterator(dir.file("")))
        EXPECT_EQ(e.path().filename().string().find("OS4.settings.txt."), std::string::npos) << "temporary left";

    const std::string nowhere = dir.file("no/such/folder/x.settings.txt");
    // A system error is returned as kSystemErrorBase minus errno, and the log names the errno
    // number and the full path.
    EXPECT_EQ(WriteInfoFile(&vp, nowhere.c_str()), kSystemErrorBase - ENOENT);
    EXPECT_NE(logText().find("WriteInfoFile got error 2 trying to open settings file " + nowhere), std::string::npos);
}

}  // namespace
