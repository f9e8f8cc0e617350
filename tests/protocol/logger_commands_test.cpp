// The logger setting commands over a simulated logger: exact wire bytes,
// reply parsing, gates and refused values.
#include "protocol/logger_commands.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <cmath>
#include <functional>
#include <string>
#include <utility>

#include "protocol/identification.h"
#include "sim/sim_logger_rig.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// Capability words handed to rig.open. The gate test clears single CAP_ bits from these to close
// one command at a time.
constexpr uint32_t kQr50Caps = 0x5E7FFF7;  // QR50 2.02
constexpr uint32_t kKvCaps = 0x1D3083;     // KV: one-pair ADC form
constexpr uint32_t kOldCaps = 0x331C;      // Qr5 with old firmware
// Trait word with both radio and modem. A plain trait read answers it (see the "trait" row), and
// it opens the cellular commands.
constexpr int32_t kRadioModem = 0x4009;
// Trait with the radio bit only. It is what a device byte of 254 decodes to, and it lacks the
// modem the cellular commands need.
constexpr int32_t kRadioOnly = 0x4001;

// Both directions must give the same result.
StatusCode Same(StatusCode read, StatusCode write) { return read == write ? read : 99; }

// Joins five bytes with spaces, for example {10, 20, 30, 40, 255} gives "10 20 30 40 255".
std::string Five(const uint8_t* v) {
    std::string s;
    for (int i = 0; i < 5; ++i) s += (i ? " " : "") + std::to_string(v[i]);
    return s;
}

// Interleaves slope and offset per port (slope0 offset0 slope1 offset1 ...), the same order as the
// adc wire format.
std::string Pairs(const uint8_t* slopes, const uint8_t* offsets) {
    std::string s;
    for (int i = 0; i < 5; ++i) s += (i ? " " : "") + std::to_string(slopes[i]) + " " + std::to_string(offsets[i]);
    return s;
}

// Rig setup for one row: which simulated logger to start and the capability word, new-firmware
// flag and trait it opens with. The defaults give a new-firmware qr50 with radio and modem.
struct Bench {
    const char* logger = "qr50";
    uint32_t caps = kQr50Caps;
    uint8_t newFirmware = 1;
    int32_t trait = kRadioModem;
};

// ---- writes: the exact bytes of each set command ----

struct SetRow {
    const char* what;
    Bench setup;
    // Runs one command on the opened protocol; every row here expects it to return 1.
    std::function<StatusCode(SOLQ5_Protocol*)> call;
    // Exact bytes the simulated logger received, trailing CR included.
    std::string wire;
    // Matched as a substring, because the logged line goes on with a timing in parentheses.
    std::string logLine;  // part of the set line
};

// Each row opens a fresh rig, so received() holds only the bytes of that row's command.
TEST(LoggerCommandWrite, SendsExactBytesAndLogsTheSetLine) {
    // Old firmware with the qr5-old logger, firmware flag 0 and trait 0. It accepts a bare prompt
    // as confirmation.
    const Bench old{"qr5-old", kOldCaps, 0, 0};
    // Capabilities in which ADC calibration 2 uses the one-pair -adc15 form.
    const Bench kv{"kv", kKvCaps, 1, 0x4000};
    const SetRow rows[] = {
        {"name",
         {},
         [](SOLQ5_Protocol* p) {
             // Eight name characters plus the NUL.
             char v[9] = "LOGGER7";
             return NameCommand(p, v, 1);
         },
         "set -i LOGGER7\r",
         "NameCommand set device name to \"LOGGER7\" ("},
        {"device id",
         {},
         [](SOLQ5_Protocol* p) {
             char v[9] = "D42";
             return DeviceIDCommand(p, v, 1);
         },
         "set -devid D42\r",
         "DeviceIDCommand set DeviceID to \"D42\" ("},
        {"report",
         {},
         [](SOLQ5_Protocol* p) {
             int32_t v = 3;
             return ReportCommand(p, &v, 1);
         },
         "set -report 3\r",
         "ReportCommand set report mode to 3 ("},
        {"depths",
         {},
         [](SOLQ5_Protocol* p) {
             uint8_t v[5] = {10, 20, 30, 40, 255};
             return DepthCommand(p, v, 1);
         },
         "set -depth 10 20 30 40 255\r",
         "DepthCommand set depths to 10 20 30 40 255 ("},
        {"site, whole 25 characters",
         {},
         [](SOLQ5_Protocol* p) {
             // Exactly 25 characters fill the char[26] field, and the whole site is sent without
             // being cut.
             char v[26] = "Lake Road 5 by the Old Mi";
             return SiteCommand(p, v, 1);
         },
         "set -site Lake Road 5 by the Old Mi\r",
         "SiteCommand set site to \"Lake Road 5 by the Old Mi\" ("},
        {"latitude 0.0 empty",
         {},
         [](SOLQ5_Protocol* p) {
             // Zero is sent as an empty value ("set -lat "), while the log still prints +0.00000.
             double v = 0.0;
             return LatitudeCommand(p, &v, 1);
         },
         "set -lat \r",
         "LatitudeCommand set latitude to +0.00000 ("},
        {"latitude NaN empty",
         {},
         [](SOLQ5_Protocol* p) {
             // NaN also goes out as an empty value. The log line is matched only up to "to", since
             // only the wire is fixed here.
             double v = std::nan("");
             return LatitudeCommand(p, &v, 1);
         },
         "set -lat \r",
         "LatitudeCommand set latitude to"},
        {"latitude negative",
         {},
         [](SOLQ5_Protocol* p) {
             // Degrees are sent with an explicit sign and five decimals.
             double v = -12.5;
             return LatitudeCommand(p, &v, 1);
         },
         "set -lat -12.50000\r",
         "LatitudeCommand set latitude to -12.50000 ("},
        {"latitude positive",
         {},
         [](SOLQ5_Protocol* p) {
             double v = 46.7312;
             return LatitudeCommand(p, &v, 1);
         },
         "set -lat +46.73120\r",
         "LatitudeCommand set latitude to +46.73120 ("},
        {"longitude",
         {},
         [](SOLQ5_Protocol* p) {
             // 7.000004 rounds to +7.00000 on the wire.
             double v = 7.000004;
             return LongitudeCommand(p, &v, 1);
         },
         "set -long +7.00000\r",
         "LongitudeCommand set longitude to +7.00000 ("},
        {"longitude 0.0 empty",
         {},
         [](SOLQ5_Protocol* p) {
             // Negative zero counts as zero and also sends an empty value.
             double v = -0.0;
             return LongitudeCommand(p, &v, 1);
         },
         "set -long \r",
         "LongitudeCommand set longitude to"},
        {"time zone",
         {},
         [](SOLQ5_Protocol* p) {
             // The time zone is in quarter hours (see TimeZoneMinusTwoIsTheComputersZone), so -20
             // is five hours behind UTC.
             int32_t v = -20;
             return TimeZoneCommand(p, &v, 1);
         },
         "set -tz -20\r",
         "TimeZoneCommand set time zone to -20 ("},
        {"serial number",
         {},
         [](SOLQ5_Protocol* p) {
             char v[16] = "SN-42";
             return SNCommand(p, v, 1);
         },
         "set -sn SN-42\r",
         "SNCommand set device serial number to \"SN-42\" ("},
        {"interval",
         {},
         [](SOLQ5_Protocol* p) {
             int32_t v = 900;
             return WakeCommand(p, &v, 1);
         },
         "set -w 900\r",
         "WakeCommand set device measurment interval to 900 ("},
        {"padc",
         {},
         [](SOLQ5_Protocol* p) {
             int32_t v = 1200;
             return PADCCommand(p, &v, 1);
         },
         "set -padc 1200\r",
         "PADCCommand set device PADC 1200 Hz ("},
        {"ports",
         {},
         [](SOLQ5_Protocol* p) {
             uint8_t v[5] = {1, 0, 3, 0, 5};
             return PortsCommand(p, v, 1);
         },
         "set -ports 1 0 3 0 5\r",
         "PortsCommand set ports to 1 0 3 0 5 ("},
        {"trait: low byte inverted",
         {},
         [](SOLQ5_Protocol* p) {
             // Only the low byte is sent, and it is inverted: 0x01 becomes 0xFE = 254. The log
             // prints the whole word in decimal, 16385.
             int32_t v = 0x4001;
             return TraitCommand(p, &v, 1);
         },
         "set -trait 254\r",
         "TraitCommand set trait to 16385 ("},
        {"rmode",
         {},
         [](SOLQ5_Protocol* p) {
             uint32_t v = 2;
             return RmodeCommand(p, &v, 1);
         },
         "set -r 2\r",
         "RmodeCommand set rmode to 2 ("},
        {"data parameter",
         {},
         [](SOLQ5_Protocol* p) {
             int32_t v = 7;
             return DataParameterCommand(p, &v, 1);
         },
         "set -data 7\r",
         "DataParameterCommand set data parameter to 7 ("},
        {"build",
         {},
         [](SOLQ5_Protocol* p) {
             char v[17] = "B1234-77";
             return VornBuildCommand(p, v, 1);
         },
         "set -build B1234-77\r",
         "VornBuildCommand set VornBuild number to \"B1234-77\" ("},
        {"adc30, five pairs",
         {},
         [](SOLQ5_Protocol* p) {
             uint8_t s[5] = {100, 101, 102, 103, 104};
             uint8_t o[5] = {50, 51, 52, 53, 54};
             // Calibration 1 sends -adc30 with five slope/offset pairs and a check byte. The check
             // is the sum of the ten values mod 256: 770 % 256 = 2.
             return ADCcalCommand(p, 1, s, o, 1);
         },
         "set -adc30 100 50 101 51 102 52 103 53 104 54 2\r",
         "ADCcalCommand set -adc30 100 50 101 51 102 52 103 53 104 54 2 ("},
        {"adc15, one pair", kv,
         [](SOLQ5_Protocol* p) {
             uint8_t s[5] = {120, 7, 7, 7, 7};
             uint8_t o[5] = {60, 7, 7, 7, 7};
             // Calibration 2 with one-pair capabilities sends only the first pair, with check 120
             // + 60 = 180. The log still lists all ten values and the check.
             return ADCcalCommand(p, 2, s, o, 1);
         },
         "set -adc15 120 60 180\r", "ADCcalCommand set -adc15 120 60 7 7 7 7 7 7 7 7 180 ("},
        {"apn",
         {},
         [](SOLQ5_Protocol* p) {
             char v[36] = "internet.example";
             return APNCommand(p, v, 1);
         },
         "set -apn internet.example\r",
         "APNCommand set APN to \"internet.example\" ("},
        {"apn user",
         {},
         [](SOLQ5_Protocol* p) {
             char v[36] = "fielduser";
             return APNUserCommand(p, v, 1);
         },
         "set -user fielduser\r",
         "APNUserCommand set APN user name to \"fielduser\" ("},
        {"apn password",
         {},
         [](SOLQ5_Protocol* p) {
             // Password and authkey values travel in plain text on the wire but are logged as
             // eight asterisks.
             char v[36] = "pw-9";
             return APNPasswdCommand(p, v, 1);
         },
         "set -passwd pw-9\r",
         "APNPasswdCommand set APN password to \"********\" ("},
        {"authkey",
         {},
         [](SOLQ5_Protocol* p) {
             char v[33] = "00112233445566778899aabbccddeeff";
             return AuthKeyCommand(p, v, 1);
         },
         "set -authkey 00112233445566778899aabbccddeeff\r",
         "AuthKeyCommand set authkey to \"********\" ("},
        {"host",
         {},
         [](SOLQ5_Protocol* p) {
             char v[64] = "data.example.org";
             return HostCommand(p, v, 1);
         },
         "set -host data.example.org\r",
         "HostCommand set remote host name to \"data.example.org\" ("},
        {"ip port",
         {},
         [](SOLQ5_Protocol* p) {
             int32_t v = 5000;
             return IPPortCommand(p, &v, 1);
         },
         "set -ipport 5000\r",
         "IPPortCommand set ipport to 5000 ("},
        // Old firmware confirms with the bare prompt and has its own PADC command.
        {"old name", old,
         [](SOLQ5_Protocol* p) {
             char v[9] = "OLD1";
             return NameCommand(p, v, 1);
         },
         "set -i OLD1\r", "NameCommand set device name to \"OLD1\" ("},
        {"old interval", old,
         [](SOLQ5_Protocol* p) {
             int32_t v = 15;
             return WakeCommand(p, &v, 1);
         },
         "set -w 15\r", "WakeCommand set device measurment interval to 15 ("},
        {"old padc", old,
         [](SOLQ5_Protocol* p) {
             // Version is in hundredths, so 170 is 1.70. On old firmware the PADC write then uses
             // "set -p" instead of "set -padc".
             p->settings.version = 170;
             int32_t v = 1100;
             return PADCCommand(p, &v, 1);
         },
         "set -p 1100\r", "PADCCommand set device PADC 1100 Hz ("},
        {"old rmode", old,
         [](SOLQ5_Protocol* p) {
             uint32_t v = 2;
             return RmodeCommand(p, &v, 1);
         },
         "set -r 2\r", "RmodeCommand set rmode to 2 ("},
    };
    // Every row must return 1, send exactly its wire bytes and log its set line.
    for (const SetRow& row : rows) {
        SCOPED_TRACE(row.what);
        sim::LoggerRig rig(row.setup.logger);
        ASSERT_TRUE(rig.open(row.setup.caps, row.setup.newFirmware, row.setup.trait));
        EXPECT_EQ(row.call(&rig.proto), 1);
        EXPECT_EQ(rig.received(), row.wire);
        EXPECT_THAT(rig.logText(), HasSubstr(row.logLine));
    }
}

TEST(LoggerCommandWrite, ConfirmationRules) {
    // New firmware needs "OK"; a bare prompt is no confirmation.
    {
        sim::LoggerRig rig("qr50");
        ASSERT_TRUE(rig.open(kQr50Caps));
        // Scripting "set -w 60" to answer only "\r>" tests the new-firmware rule. Old firmware
        // takes that as a yes, but here it gives ERR_UNEXPECTED_REPLY, logged as -30.
        rig.withLogger([](sim::LoggerSim& l) { l.script("set -w 60", {sim::Step::raw("\r>")}); });
        int32_t v = 60;
        EXPECT_EQ(WakeCommand(&rig.proto, &v, 1), ERR_UNEXPECTED_REPLY);
        EXPECT_THAT(rig.logText(), HasSubstr("WakeCommand failed with error -30 ("));
    }
    // A refused set comes back as the exchange's -34 after its retries.
    {
        sim::LoggerRig rig("qr50");
        ASSERT_TRUE(rig.open(kQr50Caps));
        uint8_t s[5] = {100, 101, 102, 103, 104};
        uint8_t o[5] = {50, 51, 52, 53, 54};
        // The logger answers every -adc30 set with ERROR. The exchange retries, so the command
        // goes out three times before ERR_REFUSED (-34) comes back.
        rig.withLogger([](sim::LoggerSim& l) { l.script("set -adc30*", {sim::Step::body("ERROR")}, true); });
        EXPECT_EQ(ADCcalCommand(&rig.proto, 1, s, o, 1), ERR_REFUSED);
        EXPECT_EQ(rig.sim.countPrefix("set -adc30 "), 3u);
        EXPECT_THAT(rig.logText(), HasSubstr("ADCcalCommand (-adc30) failed with error -34 ("));
    }
    // A huge latitude is formatted in full and sent whole.
    {
        sim::LoggerRig rig("qr50");
        ASSERT_TRUE(rig.open(kQr50Caps));
        // 1e300 written with five decimals has 301 integer digits. The wire length is then 10
        // ("set -lat +") + 301 + 6 (".00000") + 1 (CR) = 318 bytes.
        double v = 1e300;
        EXPECT_EQ(LatitudeCommand(&rig.proto, &v, 1), 1);
        std::string wire = rig.received();
        EXPECT_EQ(wire.substr(0, 11), "set -lat +1");
        EXPECT_EQ(wire.size(), std::string("set -lat +").size() + 301 + 6 + 1);
        EXPECT_EQ(wire.substr(wire.size() - 7), ".00000\r");
    }
}

// ---- reads: parsing rules ----

struct GetRow {
    const char* what;
    Bench setup;
    std::string key;    // the command scripted with `reply`
    std::string reply;  // raw answer; empty: the logger's own
    std::function<std::pair<StatusCode, std::string>(SOLQ5_Protocol*)> call;
    // Expected status. A failure must leave field at the start value the helper put in.
    StatusCode result;
    std::string field;  // the field after the call
    // The exact bytes sent; an empty string means nothing went out.
    std::string wire;
};

// Copies the start text into a zeroed buffer 64 bytes larger and reads with write flag 0 and no
// cut report. It returns the status and the buffer as text, so a field left alone still shows its
// start value.
template <size_t N>
std::pair<StatusCode, std::string> Text(StatusCode (*cmd)(SOLQ5_Protocol*, char*, int, bool*), SOLQ5_Protocol* p,
                                        const char (&start)[N]) {
    char v[N + 64];
    std::memset(v, 0, sizeof v);
    std::memcpy(v, start, N);
    StatusCode rc = cmd(p, v, 0, nullptr);
    return {rc, v};
}

// The start value shows whether a failed read left the field alone.
template <class T>
std::pair<StatusCode, std::string> Int(StatusCode (*cmd)(SOLQ5_Protocol*, T*, int), SOLQ5_Protocol* p, T start) {
    T v = start;
    StatusCode rc = cmd(p, &v, 0);
    return {rc, std::to_string(v)};
}

// Prefills 9s, so an untouched field reads "9 9 9 9 9".
std::pair<StatusCode, std::string> Bytes(StatusCode (*cmd)(SOLQ5_Protocol*, uint8_t*, int), SOLQ5_Protocol* p) {
    uint8_t v[5] = {9, 9, 9, 9, 9};
    StatusCode rc = cmd(p, v, 0);
    return {rc, Five(v)};
}

// Prefills 1.5, so an untouched field formats as "+1.50000".
std::pair<StatusCode, std::string> Degrees(StatusCode (*cmd)(SOLQ5_Protocol*, double*, int), SOLQ5_Protocol* p) {
    double v = 1.5;
    StatusCode rc = cmd(p, &v, 0);
    return {rc, LoggerFormatDegrees(v)};
}

// Fills all ten slope/offset bytes with fill, so the row can see which values the read wrote.
std::pair<StatusCode, std::string> Adc(SOLQ5_Protocol* p, int cal, uint8_t fill) {
    uint8_t s[5] = {fill, fill, fill, fill, fill};
    uint8_t o[5] = {fill, fill, fill, fill, fill};
    StatusCode rc = ADCcalCommand(p, cal, s, o, 0);
    return {rc, Pairs(s, o)};
}

// Text rules: a word read keeps the first word cut to 8, and a name reply that is only a prompt
// gives ERR_NO_DEVICE_NAME. Text skips leading blanks and gives ERR_EMPTY_ANSWER on a prompt, even
// after one blank. A line read takes the line after the first CR, so "\r>x" is a prompt too. The
// serial number keeps 15 characters, and an empty line empties the field with
// ERR_UNEXPECTED_REPLY.
TEST(LoggerCommandRead, ParsesEachRule) {
    // Capabilities in which calibration 2 reads one pair plus a check instead of eleven numbers.
    const Bench kv{"kv", kKvCaps, 1, 0x4000};
    // Old firmware, whose PADC read depends on settings.version (see the last two rows).
    const Bench old165{"qr5-old", kOldCaps, 0, 0};
    // Number rules: integers are read after the first CR, so "7 junk\r600" gives 600. The trait
    // byte is inverted back (254 gives 0x4001, 247 gives 0x4008), and values above 255 are
    // refused. Depths clamp negative numbers and numbers from 256 up to 255, and fewer than five
    // numbers fail. Reals refuse text and nan. ADC replies need eleven numbers, or three in the
    // one-pair form, with the check summed over the values read. A wrong check or a 0/300 value
    // gives ERR_FAILED but still stores the values, with 300 stored as 255.
    const GetRow rows[] = {
        // word 8
        {"name", {}, "", "", [](SOLQ5_Protocol* p) { return Text(NameCommand, p, "keep"); }, 1, "LOGGER1", "get -i\r"},
        {"name: first word",
         {},
         "get -i",
         "\rLOG GER\r>",
         [](SOLQ5_Protocol* p) { return Text(NameCommand, p, "keep"); },
         1,
         "LOG",
         "get -i\r"},
        {"name: prompt only",
         {},
         "get -i",
         "\r\r>",
         [](SOLQ5_Protocol* p) { return Text(NameCommand, p, "keep"); },
         ERR_NO_DEVICE_NAME,
         "keep",
         "get -i\r"},
        {"name: cut to 8",
         {},
         "get -i",
         "\rABCDEFGHIJK\r>",
         [](SOLQ5_Protocol* p) { return Text(NameCommand, p, "keep"); },
         1,
         "ABCDEFGH",
         "get -i\r"},
        // text n
        {"device id",
         {},
         "",
         "",
         [](SOLQ5_Protocol* p) { return Text(DeviceIDCommand, p, ""); },
         1,
         "DEV00001",
         "get -devid\r"},
        {"site",
         {},
         "",
         "",
         [](SOLQ5_Protocol* p) { return Text(SiteCommand, p, ""); },
         1,
         "North Field",
         "get -site\r"},
        {"site: prompt for the value",
         {},
         "get -site",
         "\r >\r>",
         [](SOLQ5_Protocol* p) { return Text(SiteCommand, p, "keep"); },
         ERR_EMPTY_ANSWER,
         "keep",
         "get -site\r"},
        {"apn",
         {},
         "",
         "",
         [](SOLQ5_Protocol* p) { return Text(APNCommand, p, ""); },
         1,
         "internet.example",
         "get -apn\r"},
        {"apn user",
         {},
         "",
         "",
         [](SOLQ5_Protocol* p) { return Text(APNUserCommand, p, ""); },
         1,
         "fielduser",
         "get -user\r"},
        {"apn password",
         {},
         "",
         "",
         [](SOLQ5_Protocol* p) { return Text(APNPasswdCommand, p, ""); },
         1,
         "s3cret-APN-pw",
         "get -passwd\r"},
        {"authkey",
         {},
         "",
         "",
         [](SOLQ5_Protocol* p) { return Text(AuthKeyCommand, p, ""); },
         1,
         "00112233445566778899AABBCCDDEEFF",
         "get -authkey\r"},
        {"host",
         {},
         "",
         "",
         [](SOLQ5_Protocol* p) { return Text(HostCommand, p, ""); },
         1,
         "data.example.org",
         "get -host\r"},
        // line n
        {"serial number",
         {},
         "",
         "",
         [](SOLQ5_Protocol* p) { return Text(SNCommand, p, ""); },
         1,
         "SN-0001",
         "get -sn\r"},
        {"serial number: 17 characters keep 15",
         {},
         "get -sn",
         "\rABCDEFGHIJKLMNOPQ\r>",
         [](SOLQ5_Protocol* p) { return Text(SNCommand, p, ""); },
         1,
         "ABCDEFGHIJKLMNO",
         "get -sn\r"},
        {"serial number: empty line empties",
         {},
         "get -sn",
         "x\r\r>",
         [](SOLQ5_Protocol* p) { return Text(SNCommand, p, "keep"); },
         ERR_UNEXPECTED_REPLY,
         "",
         "get -sn\r"},
        {"build",
         {},
         "",
         "",
         [](SOLQ5_Protocol* p) { return Text(VornBuildCommand, p, ""); },
         1,
         "B1234-77",
         "get -build\r"},
        {"build: prompt at the line's start",
         {},
         "get -build",
         "\r>x\r>",
         [](SOLQ5_Protocol* p) { return Text(VornBuildCommand, p, "keep"); },
         ERR_EMPTY_ANSWER,
         "keep",
         "get -build\r"},
        // int, int after CR
        {"report", {}, "", "", [](SOLQ5_Protocol* p) { return Int(ReportCommand, p, -5); }, 1, "2", "get -report\r"},
        {"report: no number",
         {},
         "get -report",
         "\rnone\r>",
         [](SOLQ5_Protocol* p) { return Int(ReportCommand, p, -5); },
         ERR_UNEXPECTED_REPLY,
         "-5",
         "get -report\r"},
        {"time zone", {}, "", "", [](SOLQ5_Protocol* p) { return Int(TimeZoneCommand, p, 0); }, 1, "4", "get -tz\r"},
        {"interval", {}, "", "", [](SOLQ5_Protocol* p) { return Int(WakeCommand, p, 0); }, 1, "900", "get -w\r"},
        {"interval: read after the first CR",
         {},
         "get -w",
         "7 junk\r600\r>",
         [](SOLQ5_Protocol* p) { return Int(WakeCommand, p, 0); },
         1,
         "600",
         "get -w\r"},
        {"padc", {}, "", "", [](SOLQ5_Protocol* p) { return Int(PADCCommand, p, 0); }, 1, "1200", "get -padc\r"},
        {"rmode", {}, "", "", [](SOLQ5_Protocol* p) { return Int(RmodeCommand, p, 0u); }, 1, "1", "get -r\r"},
        {"data parameter",
         {},
         "",
         "",
         [](SOLQ5_Protocol* p) { return Int(DataParameterCommand, p, 0); },
         1,
         "7",
         "get -data\r"},
        {"ip port", {}, "", "", [](SOLQ5_Protocol* p) { return Int(IPPortCommand, p, 0); }, 1, "5000", "get -ipport\r"},
        {"ip port: none is -31",
         {},
         "get -ipport",
         "\rnone\r>",
         [](SOLQ5_Protocol* p) { return Int(IPPortCommand, p, 9); },
         ERR_EMPTY_ANSWER,
         "9",
         "get -ipport\r"},
        {"trait",
         {},
         "",
         "",
         [](SOLQ5_Protocol* p) { return Int(TraitCommand, p, 0); },
         1,
         std::to_string(0x4009),
         "get -trait\r"},
        {"trait 254: radio, no modem",
         {},
         "get -trait",
         "\r254\r>",
         [](SOLQ5_Protocol* p) { return Int(TraitCommand, p, 0); },
         1,
         std::to_string(0x4001),
         "get -trait\r"},
        {"trait 247: modem, no radio",
         {},
         "get -trait",
         "\r247\r>",
         [](SOLQ5_Protocol* p) { return Int(TraitCommand, p, 0); },
         1,
         std::to_string(0x4008),
         "get -trait\r"},
        {"trait: not a byte",
         {},
         "get -trait",
         "\r300\r>",
         [](SOLQ5_Protocol* p) { return Int(TraitCommand, p, 5); },
         ERR_UNEXPECTED_REPLY,
         "5",
         "get -trait\r"},
        // real
        {"latitude",
         {},
         "",
         "",
         [](SOLQ5_Protocol* p) { return Degrees(LatitudeCommand, p); },
         1,
         "+46.73120",
         "get -lat\r"},
        {"longitude",
         {},
         "",
         "",
         [](SOLQ5_Protocol* p) { return Degrees(LongitudeCommand, p); },
         1,
         "-12.50000",
         "get -long\r"},
        {"latitude: no number",
         {},
         "get -lat",
         "\rabc\r>",
         [](SOLQ5_Protocol* p) { return Degrees(LatitudeCommand, p); },
         ERR_EMPTY_ANSWER,
         "+1.50000",
         "get -lat\r"},
        {"latitude: nan is no number",
         {},
         "get -lat",
         "\rnan\r>",
         [](SOLQ5_Protocol* p) { return Degrees(LatitudeCommand, p); },
         ERR_EMPTY_ANSWER,
         "+1.50000",
         "get -lat\r"},
        // five ints
        {"depths",
         {},
         "",
         "",
         [](SOLQ5_Protocol* p) { return Bytes(DepthCommand, p); },
         1,
         "10 20 30 40 50",
         "get -depth\r"},
        {"depths: 256 or more and negative are 255",
         {},
         "get -depth",
         "\r10 20 300 -1 40\r>",
         [](SOLQ5_Protocol* p) { return Bytes(DepthCommand, p); },
         1,
         "10 20 255 255 40",
         "get -depth\r"},
        {"depths: four numbers",
         {},
         "get -depth",
         "\r10 20 30 40\r>",
         [](SOLQ5_Protocol* p) { return Bytes(DepthCommand, p); },
         ERR_UNEXPECTED_REPLY,
         "9 9 9 9 9",
         "get -depth\r"},
        {"ports", {}, "", "", [](SOLQ5_Protocol* p) { return Bytes(PortsCommand, p); }, 1, "1 2 3 4 5", "get -ports\r"},
        // ADC calibration
        {"adc30, five pairs",
         {},
         "",
         "",
         [](SOLQ5_Protocol* p) { return Adc(p, 1, 0); },
         1,
         "100 50 101 51 102 52 103 53 104 54",
         "get -adc30\r"},
        {"adc15, one pair", kv, "get -adc15", "\r120 60 180\r>", [](SOLQ5_Protocol* p) { return Adc(p, 2, 0); }, 1,
         "120 60 0 0 0 0 0 0 0 0", "get -adc15\r"},
        {"adc15, one pair: the check covers the pair read only", kv, "get -adc15", "\r120 60 180\r>",
         [](SOLQ5_Protocol* p) { return Adc(p, 2, 9); }, 1, "120 60 9 9 9 9 9 9 9 9", "get -adc15\r"},
        {"adc15, one pair: wrong check", kv, "get -adc15", "\r120 60 181\r>",
         [](SOLQ5_Protocol* p) { return Adc(p, 2, 0); }, ERR_FAILED, "120 60 0 0 0 0 0 0 0 0", "get -adc15\r"},
        {"adc30: a 0 and a 300 make it invalid",
         {},
         "get -adc30",
         "\r0 50 101 51 102 52 103 53 104 300 " +
             std::to_string((50 + 101 + 51 + 102 + 52 + 103 + 53 + 104 + 255) % 256) + "\r>",
         [](SOLQ5_Protocol* p) { return Adc(p, 1, 5); },
         ERR_FAILED,
         "0 50 101 51 102 52 103 53 104 255",
         "get -adc30\r"},
        {"adc30: count other than 11",
         {},
         "get -adc30",
         "\r1 2 3 4\r>",
         [](SOLQ5_Protocol* p) { return Adc(p, 1, 5); },
         ERR_UNEXPECTED_REPLY,
         "5 5 5 5 5 5 5 5 5 5",
         "get -adc30\r"},
        // old firmware's PADC
        {"old padc from 1.65 asks hertz", old165, "", "",
         [](SOLQ5_Protocol* p) {
             // At version 1.65 (165) old firmware asks for PADC with the bare word "hertz" instead
             // of a get command.
             p->settings.version = 165;
             return Int(PADCCommand, p, 0);
         },
         1, "1200", "hertz\r"},
        {"old padc below 1.65: -1, nothing sent", old165, "", "",
         [](SOLQ5_Protocol* p) {
             // Below 1.65 nothing is sent; the field is set to -1 and ERR_FAILED is returned.
             p->settings.version = 164;
             return Int(PADCCommand, p, 0);
         },
         ERR_FAILED, "-1", ""},
    };
    for (const GetRow& row : rows) {
        SCOPED_TRACE(row.what);
        sim::LoggerRig rig(row.setup.logger);
        ASSERT_TRUE(rig.open(row.setup.caps, row.setup.newFirmware, row.setup.trait));
        // An empty reply keeps the simulated logger's own stored answers, such as LOGGER1 or
        // DEV00001.
        if (!row.reply.empty())
            rig.withLogger([&](sim::LoggerSim& l) { l.script(row.key, {sim::Step::raw(row.reply)}); });
        auto [rc, field] = row.call(&rig.proto);
        EXPECT_EQ(rc, row.result);
        EXPECT_EQ(field, row.field);
        // Compares the exact bytes sent, so a row that may send nothing expects an empty string.
        EXPECT_EQ(rig.received(), row.wire);
    }
}

// Reads log what they found. Partial replies log how many numbers they got out of how many were
// needed, before the failure line.
TEST(LoggerCommandRead, LogLines) {
    sim::LoggerRig rig("qr50");
    ASSERT_TRUE(rig.open(kQr50Caps, 1, kRadioModem));
    char name[9] = {};
    EXPECT_EQ(NameCommand(&rig.proto, name, 0), 1);
    uint8_t depths[5] = {};
    rig.withLogger([](sim::LoggerSim& l) { l.script("get -depth", {sim::Step::raw("\r10 20 30 40\r>")}); });
    EXPECT_EQ(DepthCommand(&rig.proto, depths, 0), ERR_UNEXPECTED_REPLY);
    double lat = 0;
    EXPECT_EQ(LatitudeCommand(&rig.proto, &lat, 0), 1);
    uint8_t s[5] = {}, o[5] = {};
    EXPECT_EQ(ADCcalCommand(&rig.proto, 1, s, o, 0), 1);
    // With these capabilities -adc15 needs the full eleven numbers, so three make the "3 of 11"
    // failure.
    rig.withLogger([](sim::LoggerSim& l) { l.script("get -adc15", {sim::Step::raw("\r1 2 3\r>")}); });
    EXPECT_EQ(ADCcalCommand(&rig.proto, 2, s, o, 0), ERR_UNEXPECTED_REPLY);
    int32_t padc = 0;
    EXPECT_EQ(PADCCommand(&rig.proto, &padc, 0), 1);

    const std::string log = rig.logText();
    EXPECT_THAT(log, HasSubstr("NameCommand found device named \"LOGGER1\" ("));
    EXPECT_THAT(log, HasSubstr("DepthCommand only found 4 of 5 port depths ("));
    EXPECT_THAT(log, HasSubstr("DepthCommand failed with error -30 ("));
    EXPECT_THAT(log, HasSubstr("LatitudeCommand found device latitude +46.73120 ("));
    EXPECT_THAT(log, HasSubstr("ADCcalCommand found (valid) -adc30 100 50 101 51 102 52 103 53 104 54 2 ("));
    EXPECT_THAT(log, HasSubstr("ADCcalCommand only found 3 of 11 cal -adc15 factors ("));
    EXPECT_THAT(log, HasSubstr("ADCcalCommand (-adc15) failed with error -30 ("));
    EXPECT_THAT(log, HasSubstr("PADCCommand found device PADC 1200 Hz ("));
}

// A name reply that is only a prompt fails silently. The other failed reads in this file log a
// "failed with error" line.
TEST(LoggerCommandRead, PromptOnlyNameLogsNothing) {
    sim::LoggerRig rig("qr50");
    ASSERT_TRUE(rig.open(kQr50Caps));
    rig.withLogger([](sim::LoggerSim& l) { l.script("get -i", {sim::Step::raw("\r\r>")}); });
    char name[9] = "keep";
    EXPECT_EQ(NameCommand(&rig.proto, name, 0), ERR_NO_DEVICE_NAME);
    EXPECT_THAT(rig.logText(), Not(HasSubstr("NameCommand")));
}

// The cut flag reports a value that was cut to fit the field. Exactly 15 characters fit, so that
// case is not reported.
TEST(LoggerCommandRead, CutValueIsKeptAndReported) {
    sim::LoggerRig rig("qr50");
    ASSERT_TRUE(rig.open(kQr50Caps));
    rig.withLogger([](sim::LoggerSim& l) { l.script("get -sn", {sim::Step::raw("\rABCDEFGHIJKLMNOPQ\r>")}); });
    // Fifteen serial-number characters plus the NUL.
    char sn[16] = {};
    bool cut = false;
    EXPECT_EQ(SNCommand(&rig.proto, sn, 0, &cut), 1);
    EXPECT_STREQ(sn, "ABCDEFGHIJKLMNO");
    EXPECT_TRUE(cut);
    EXPECT_THAT(rig.logText(), HasSubstr("SNCommand kept only the first 15 characters of a longer value"));

    // Exactly 15 characters fit: nothing to report.
    rig.withLogger([](sim::LoggerSim& l) { l.script("get -sn", {sim::Step::raw("\rABCDEFGHIJKLMNO\r>")}); });
    EXPECT_EQ(SNCommand(&rig.proto, sn, 0, &cut), 1);
    EXPECT_FALSE(cut);
}

// The qr50-tea logger refuses every "get -authkey". After the three attempts the command asks once
// with "get -teakey" and takes that key, logging it masked.
TEST(LoggerCommandRead, AuthKeyFallsBackToTeakey) {
    sim::LoggerRig rig("qr50-tea");
    ASSERT_TRUE(rig.open(kQr50Caps, 1, kRadioModem));
    char key[33] = {};
    EXPECT_EQ(AuthKeyCommand(&rig.proto, key, 0), 1);
    EXPECT_STREQ(key, "00112233445566778899AABBCCDDEEFF");
    EXPECT_EQ(rig.sim.count("get -authkey"), 3u);  // refused in every attempt
    EXPECT_EQ(rig.sim.count("get -teakey"), 1u);
    EXPECT_THAT(rig.logText(), HasSubstr("AuthKeyCommand found authkey (as teakey) \"********\" ("));
}

// If the teakey request never gets an answer, its error, ERR_NO_ANSWER (-21), is returned and the
// field keeps its old text.
TEST(LoggerCommandRead, AuthKeyFallbackWithoutAnswerReturnsItsError) {
    sim::LoggerRig rig("qr50-tea");
    ASSERT_TRUE(rig.open(kQr50Caps, 1, kRadioModem, MODEL_QR50, 1));
    rig.withLogger([](sim::LoggerSim& l) { l.neverAnswer("get -teakey"); });
    char key[33] = "keep";
    EXPECT_EQ(AuthKeyCommand(&rig.proto, key, 0), ERR_NO_ANSWER);
    EXPECT_STREQ(key, "keep");
    EXPECT_THAT(rig.logText(), HasSubstr("AuthKeyCommand failed with error -21 ("));
}

// ---- the trait's emulation ----

TEST(LoggerCommandTrait, EmulatedWithoutATraitCommand) {
    // Trait reads with capabilities that lack a trait command are answered by emulation. The VS
    // model and a radio link give 0x4001 without traffic. Capabilities without a radio give
    // 0x4000. Otherwise "get -rver" is sent: the version "0000" means no radio and result 0, and
    // any other version means a radio.
    struct Row {
        const char* what;
        uint32_t caps;
        uint8_t model;
        uint8_t linkKind;
        std::string rver;  // the logger's radio version
        StatusCode result;
        int32_t word;
        std::string wire;
        std::string line;
    } rows[] = {
        {"Survane: radio by model", 0x24583, MODEL_VS, LINK_SERIAL, "0102", 1, 0x4001, "",
         "TraitCommand: set trait to 16385 for Survane"},
        {"no trait, no radio capability", 0x74BE, MODEL_QR5B, LINK_SERIAL, "0102", 1, 0x4000, "", ""},
        {"radio link", 0x24583, MODEL_QR50, LINK_RADIO, "0102", 1, 0x4001, "", "TraitCommand (emulated): knows 16385"},
        {"radio probe finds a radio", 0x100, MODEL_QR50, LINK_SERIAL, "0102", 1, 0x4001, "get -rver\r",
         "TraitCommand (emulated): found 16385"},
        {"radio probe: no radio", 0x100, MODEL_QR50, LINK_SERIAL, "0000", 0, 0x4000, "get -rver\r", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        sim::LoggerRig rig("qr50");
        ASSERT_TRUE(rig.open(row.caps, 1, 0, row.model));
        // The link kind on the connection is one of the inputs the emulation looks at, so it is
        // set before the call.
        rig.proto.connection.linkKind = row.linkKind;
        // The radio version stored in the simulated logger is what it answers to "get -rver".
        rig.withLogger([&](sim::LoggerSim& l) { l.store.rver = row.rver; });
        int32_t word = 0;
        EXPECT_EQ(TraitCommand(&rig.proto, &word, 0), row.result);
        EXPECT_EQ(word, row.word);
        EXPECT_EQ(rig.received(), row.wire);
        if (!row.line.empty()) {
            EXPECT_THAT(rig.logText(), HasSubstr(row.line));
        }
        rig.proto.connection.linkKind = LINK_SERIAL;
    }
}

// ---- gates and values that cannot be sent: nothing goes out ----

struct RefusedRow {
    const char* what;
    uint32_t caps;
    uint8_t newFirmware;
    int32_t trait;
    std::function<StatusCode(SOLQ5_Protocol*)> call;
    StatusCode result;
};

// Every row must return its refusal without any byte reaching the logger. The rows cover
// capability gates, the modem trait gate for the cellular commands, values that cannot be sent and
// missing arguments.
TEST(LoggerCommandGate, RefusesWithoutTraffic) {
    using P = SOLQ5_Protocol*;
    // Starting from every capability, including the short ADC form, lets each row clear exactly
    // one bit and see that bit alone close the command.
    const uint32_t all = kQr50Caps | CAP_ADCCAL_SHORT;
    const RefusedRow rows[] = {
        // capability gates, each in both directions
        {"device id", all & ~CAP_EXTENDED, 1, kRadioModem,
         [](P p) {
             char v[9] = "D";
             // Same returns the shared code only if the read and the write give the same result,
             // and 99 otherwise.
             return Same(DeviceIDCommand(p, v, 0), DeviceIDCommand(p, v, 1));
         },
         ERR_FAILED},
        {"report", all & ~CAP_EXTENDED, 1, kRadioModem,
         [](P p) {
             int32_t v = 1;
             return Same(ReportCommand(p, &v, 0), ReportCommand(p, &v, 1));
         },
         ERR_FAILED},
        {"depths", all & ~CAP_EXTENDED, 1, kRadioModem,
         [](P p) {
             // Only the write is checked, because a depth read without the capability fills the
             // field and is covered in ReadsWithoutCapabilityFillTheirField.
             uint8_t v[5] = {};
             return DepthCommand(p, v, 1);
         },
         ERR_FAILED},
        {"site", all & ~CAP_EXTENDED, 1, kRadioModem,
         [](P p) {
             char v[26] = "S";
             return Same(SiteCommand(p, v, 0), SiteCommand(p, v, 1));
         },
         ERR_FAILED},
        {"latitude", all & ~CAP_GEO, 1, kRadioModem,
         [](P p) {
             double v = 1;
             return Same(LatitudeCommand(p, &v, 0), LatitudeCommand(p, &v, 1));
         },
         ERR_FAILED},
        {"longitude", all & ~CAP_GEO, 1, kRadioModem,
         [](P p) {
             double v = 1;
             return Same(LongitudeCommand(p, &v, 0), LongitudeCommand(p, &v, 1));
         },
         ERR_FAILED},
        {"time zone", all & ~CAP_EXTENDED, 1, kRadioModem,
         [](P p) {
             int32_t v = 1;
             return Same(TimeZoneCommand(p, &v, 0), TimeZoneCommand(p, &v, 1));
         },
         ERR_FAILED},
        {"serial number write on old firmware", kOldCaps, 0, 0,
         [](P p) {
             char v[16] = "SN";
             return SNCommand(p, v, 1);
         },
         ERR_FAILED},
        {"interval", all & ~CAP_INTERVAL, 1, kRadioModem,
         [](P p) {
             int32_t v = 1;
             return Same(WakeCommand(p, &v, 0), WakeCommand(p, &v, 1));
         },
         ERR_FAILED},
        {"padc", all & ~CAP_INTERVAL, 1, kRadioModem,
         [](P p) {
             int32_t v = 1;
             return Same(PADCCommand(p, &v, 0), PADCCommand(p, &v, 1));
         },
         ERR_FAILED},
        {"old padc below 1.65 written", kOldCaps, 0, 0,
         [](P p) {
             // Version 110 is below 1.65. The write is refused and also sets the value to -1; the
             // lambda returns 99 if v was not changed.
             p->settings.version = 110;
             int32_t v = 1;
             StatusCode rc = PADCCommand(p, &v, 1);
             return v == -1 ? rc : 99;
         },
         ERR_FAILED},
        {"ports", all & ~CAP_PORTS, 1, kRadioModem,
         [](P p) {
             uint8_t v[5] = {};
             return PortsCommand(p, v, 1);
         },
         ERR_FAILED},
        {"rmode", all & ~CAP_RMODE, 1, kRadioModem,
         [](P p) {
             uint32_t v = 1;
             return Same(RmodeCommand(p, &v, 0), RmodeCommand(p, &v, 1));
         },
         ERR_FAILED},
        {"data parameter", all & ~CAP_DATAPARAM, 1, kRadioModem,
         [](P p) {
             int32_t v = 1;
             return Same(DataParameterCommand(p, &v, 0), DataParameterCommand(p, &v, 1));
         },
         ERR_FAILED},
        {"build", all & ~CAP_BUILD, 1, kRadioModem,
         [](P p) {
             char v[17] = "B";
             return Same(VornBuildCommand(p, v, 0), VornBuildCommand(p, v, 1));
         },
         ERR_FAILED},
        {"adc", all & ~CAP_ADCCAL, 1, kRadioModem,
         [](P p) {
             uint8_t s[5] = {1, 1, 1, 1, 1};
             return Same(ADCcalCommand(p, 1, s, s, 0), ADCcalCommand(p, 2, s, s, 1));
         },
         ERR_FAILED},
        {"trait write without the extended set", all & ~CAP_EXTENDED, 1, kRadioModem,
         [](P p) {
             int32_t v = 0x4001;
             // A trait write without the extended set gives ERR_SETTING_REFUSED, not the
             // ERR_FAILED of the other gates.
             return TraitCommand(p, &v, 1);
         },
         ERR_SETTING_REFUSED},
        // the cellular settings need a modem in a known trait
        {"apn, no modem", all, 1, kRadioOnly,
         [](P p) {
             // The cellular rows need a trait with both the modem bit and 0x4000. kRadioOnly and
             // 0x4000 have no modem. TRAIT_CELL_MODEM alone and 0 lack 0x4000, which the rows call
             // unread.
             char v[36] = "a";
             return Same(APNCommand(p, v, 0), APNCommand(p, v, 1));
         },
         ERR_FAILED},
        {"apn user, trait unread", all, 1, TRAIT_CELL_MODEM,
         [](P p) {
             char v[36] = "a";
             return Same(APNUserCommand(p, v, 0), APNUserCommand(p, v, 1));
         },
         ERR_FAILED},
        {"apn password, no modem", all, 1, kRadioOnly,
         [](P p) {
             char v[36] = "a";
             return Same(APNPasswdCommand(p, v, 0), APNPasswdCommand(p, v, 1));
         },
         ERR_FAILED},
        {"authkey, trait unread", all, 1, 0,
         [](P p) {
             char v[33] = "a";
             return Same(AuthKeyCommand(p, v, 0), AuthKeyCommand(p, v, 1));
         },
         ERR_FAILED},
        {"host, no modem", all, 1, kRadioOnly,
         [](P p) {
             char v[64] = "h";
             return Same(HostCommand(p, v, 0), HostCommand(p, v, 1));
         },
         ERR_FAILED},
        {"ip port, no modem", all, 1, 0x4000,
         [](P p) {
             int32_t v = 1;
             return Same(IPPortCommand(p, &v, 0), IPPortCommand(p, &v, 1));
         },
         ERR_FAILED},
        // values that cannot be sent
        {"interval below 0", all, 1, kRadioModem,
         [](P p) {
             int32_t v = -1;
             return WakeCommand(p, &v, 1);
         },
         ERR_VALUE},
        {"padc below 0", all, 1, kRadioModem,
         [](P p) {
             int32_t v = -5;
             return PADCCommand(p, &v, 1);
         },
         ERR_VALUE},
        {"trait not read", all, 1, kRadioModem,
         [](P p) {
             // A trait word without 0x4000 cannot be written and gives ERR_VALUE.
             int32_t v = 0x0001;
             return TraitCommand(p, &v, 1);
         },
         ERR_VALUE},
        {"authkey not hexadecimal", all, 1, kRadioModem,
         [](P p) {
             // The authkey must be exactly 32 hexadecimal characters; 'G' breaks the first rule
             // and "0011" the second.
             char v[33] = "00112233445566778899AABBCCDDEEFG";
             return AuthKeyCommand(p, v, 1);
         },
         ERR_VALUE},
        {"authkey shorter than 32", all, 1, kRadioModem,
         [](P p) {
             char v[33] = "0011";
             return AuthKeyCommand(p, v, 1);
         },
         ERR_VALUE},
        {"adc calibration 3", all, 1, kRadioModem,
         [](P p) {
             uint8_t s[5] = {1, 1, 1, 1, 1};
             // Only calibrations 1 and 2 exist, so 3 is an ERR_VALUE.
             return ADCcalCommand(p, 3, s, s, 1);
         },
         ERR_VALUE},
        {"adc without arrays", all, 1, kRadioModem,
         [](P p) {
             uint8_t s[5] = {};
             // A missing slope or offset array is an ERR_ARGUMENT, checked before any gate sends
             // traffic.
             return ADCcalCommand(p, 1, s, nullptr, 0);
         },
         ERR_ARGUMENT},
        {"time zone without a field", all, 1, kRadioModem, [](P p) { return TimeZoneCommand(p, nullptr, 1); },
         ERR_ARGUMENT},
        {"site without a field", all, 1, kRadioModem, [](P p) { return SiteCommand(p, nullptr, 0); }, ERR_ARGUMENT},
        {"name not a device name", all, 1, kRadioModem,
         [](P p) {
             // The name has codes of its own: a reserved word gives ERR_NAME_RESERVED and a
             // control character gives ERR_NAME_CONTROL. Other text fields use ERR_VALUE.
             char v[9] = "query";
             return NameCommand(p, v, 1);
         },
         ERR_NAME_RESERVED},
        {"name with a CR", all, 1, kRadioModem,
         [](P p) {
             char v[9] = "AB\rset";
             return NameCommand(p, v, 1);
         },
         ERR_NAME_CONTROL},
        // control characters would end the command and start another
        {"site with CR", all, 1, kRadioModem,
         [](P p) {
             char v[26] = "Lake\rset -sn X";
             return SiteCommand(p, v, 1);
         },
         ERR_VALUE},
        {"serial number with LF", all, 1, kRadioModem,
         [](P p) {
             char v[16] = "SN\n1";
             return SNCommand(p, v, 1);
         },
         ERR_VALUE},
        {"device id with 0x01", all, 1, kRadioModem,
         [](P p) {
             // TAB, the 0x01 byte and DEL (0x7F) are refused just like CR and LF.
             char v[9] = "D\x01";
             return DeviceIDCommand(p, v, 1);
         },
         ERR_VALUE},
        {"build with DEL", all, 1, kRadioModem,
         [](P p) {
             char v[17] = "B\x7F";
             return VornBuildCommand(p, v, 1);
         },
         ERR_VALUE},
        {"apn with TAB", all, 1, kRadioModem,
         [](P p) {
             char v[36] = "in\tternet";
             return APNCommand(p, v, 1);
         },
         ERR_VALUE},
        {"apn user with CR", all, 1, kRadioModem,
         [](P p) {
             char v[36] = "u\r";
             return APNUserCommand(p, v, 1);
         },
         ERR_VALUE},
        {"apn password with CR", all, 1, kRadioModem,
         [](P p) {
             char v[36] = "pw\rset -host x";
             return APNPasswdCommand(p, v, 1);
         },
         ERR_VALUE},
        {"host with CR", all, 1, kRadioModem,
         [](P p) {
             char v[64] = "h\r";
             return HostCommand(p, v, 1);
         },
         ERR_VALUE},
    };
    // A fresh rig per row keeps received() empty unless that row's own call sent something.
    for (const RefusedRow& row : rows) {
        SCOPED_TRACE(row.what);
        sim::LoggerRig rig("qr50");
        ASSERT_TRUE(rig.open(row.caps, row.newFirmware, row.trait));
        EXPECT_EQ(row.call(&rig.proto), row.result);
        EXPECT_EQ(rig.received(), "");
    }
}

// Capability word 0 closes every gate. Failed depth and port reads still fill their fields, with
// 255 for each depth and 0 for each port, and send nothing.
TEST(LoggerCommandGate, ReadsWithoutCapabilityFillTheirField) {
    sim::LoggerRig rig("qr50");
    ASSERT_TRUE(rig.open(0));
    uint8_t depths[5] = {1, 2, 3, 4, 5};
    uint8_t ports[5] = {1, 2, 3, 4, 5};
    EXPECT_EQ(DepthCommand(&rig.proto, depths, 0), ERR_FAILED);
    EXPECT_EQ(PortsCommand(&rig.proto, ports, 0), ERR_FAILED);
    EXPECT_EQ(Five(depths), "255 255 255 255 255");
    EXPECT_EQ(Five(ports), "0 0 0 0 0");
    EXPECT_EQ(rig.received(), "");
    // Gates log nothing; a refused value logs its failure.
    EXPECT_THAT(rig.logText(), Not(HasSubstr("Command")));
    // Setting capabilities directly on settings is enough to open the site gate, so the next
    // failure comes from the value check.
    rig.proto.settings.capabilities = kQr50Caps;
    char site[26] = "Lake\rRoad";
    EXPECT_EQ(SiteCommand(&rig.proto, site, 1), ERR_VALUE);
    // -11 is the ERR_VALUE of a site holding a CR; the time is 0 ms because nothing was sent.
    EXPECT_THAT(rig.logText(), HasSubstr("SiteCommand failed with error -11 (0 ms)"));
}

TEST(LoggerCommandWrite, AuthKeyIsCutTo32Characters) {
    sim::LoggerRig rig("qr50");
    ASSERT_TRUE(rig.open(kQr50Caps, 1, kRadioModem));
    char key[33] = {};
    std::memcpy(key, "00112233445566778899AABBCCDDEEFF", 32);
    // The field has no NUL. The command writes one at key[32] and sends only the first 32
    // characters.
    key[32] = 'X';  // no NUL within the field
    EXPECT_EQ(AuthKeyCommand(&rig.proto, key, 1), 1);
    EXPECT_EQ(key[32], 0);
    EXPECT_EQ(rig.received(), "set -authkey 00112233445566778899AABBCCDDEEFF\r");
}

// ---- the computer's own zone ----

class LocalZone {
public:
    // Sets TZ for the lifetime of the object and calls tzset so local time follows it. The
    // destructor puts back the earlier value or removes TZ.
    explicit LocalZone(const char* tz) {
        const char* old = getenv("TZ");
        had_ = old != nullptr;
        // The old value is copied, because the pointer getenv returns may not stay valid after
        // setenv.
        if (had_) old_ = old;
        setenv("TZ", tz, 1);
        tzset();
    }
    ~LocalZone() {
        if (had_)
            setenv("TZ", old_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    bool had_ = false;
    std::string old_;
};

// A time zone of -2 asks for the computer's own zone. The command writes that offset in quarter
// hours back into the value, sends it and stores it in the logger. POSIX TZ strings give the
// offset with its sign inverted.
TEST(LoggerCommandWrite, TimeZoneMinusTwoIsTheComputersZone) {
    struct Row {
        const char* tz;
        int32_t quarters;
    } rows[] = {
        {"<-0530>5:30", -22},  // UTC-05:30: -19800 s / 900 = -22
        {"<+0545>-5:45", 23},  // UTC+05:45: 20700 s / 900 = 23
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.tz);
        LocalZone zone(row.tz);
        sim::LoggerRig rig("qr50");
        ASSERT_TRUE(rig.open(kQr50Caps));
        int32_t tz = -2;
        EXPECT_EQ(TimeZoneCommand(&rig.proto, &tz, 1), 1);
        EXPECT_EQ(tz, row.quarters);
        EXPECT_EQ(rig.received(), "set -tz " + std::to_string(row.quarters) + "\r");
        EXPECT_EQ(rig.withLogger([](sim::LoggerSim& l) { return l.store.tz; }), row.quarters);
    }
}

// ---- the pure rules ----

TEST(LoggerReplyRules, TextLineWordAndCut) {
    // The three reply rules alone, without a logger: text, line and word extraction into dst with
    // a character limit and a cut flag.
    struct Row {
        const char* what;
        int rule;  // 0 text, 1 line, 2 word
        std::string reply;
        uint32_t received;  // 0: the reply's length
        size_t maxChars;
        StatusCode result;
        std::string value;
        bool cut;
    } rows[] = {
        {"text: leading space skipped", 0, "\r  abc\r>", 0, 8, 1, "abc", false},
        {"text: exactly full", 0, "\rabcdefgh\r>", 0, 8, 1, "abcdefgh", false},
        {"text: longer", 0, "\rabcdefghi\r>", 0, 8, 1, "abcdefgh", true},
        {"text: runs into a cut reply", 0, "\rabcdef", 40, 8, 1, "abcdef", true},
        {"text: ends the reply, not cut", 0, "\rabcdef", 0, 8, 1, "abcdef", false},
        {"text: prompt", 0, "\r>", 0, 8, ERR_EMPTY_ANSWER, "old", false},
        {"text: nothing", 0, "\r \r", 0, 8, ERR_UNEXPECTED_REPLY, "", false},
        {"line: after the first CR", 1, "x\rline one\rline two", 0, 15, 1, "line one", false},
        {"line: no CR", 1, "whole", 0, 15, 1, "whole", false},
        {"line: empty", 1, "\r\r>", 0, 15, ERR_UNEXPECTED_REPLY, "", false},
        {"word: first word", 2, "\r  LOG GER\r>", 0, 8, 1, "LOG", false},
        {"word: longer", 2, "\rABCDEFGHIJ\r>", 0, 8, 1, "ABCDEFGH", true},
        {"word: none keeps", 2, "\r   \r", 0, 8, ERR_UNEXPECTED_REPLY, "old", false},
        {"text stops at a NUL", 0, std::string("\rab\0cd\r>", 8), 0, 8, 1, "ab", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        char dst[64] = "old";
        bool cut = false;
        // A received count above the reply's size means the device sent more than the buffer held.
        // Text running to the buffer end then counts as cut, while the same text with received
        // equal to the size does not.
        uint32_t received = row.received ? row.received : static_cast<uint32_t>(row.reply.size());
        StatusCode rc =
            row.rule == 0   ? LoggerReadText(row.reply.data(), row.reply.size(), received, dst, row.maxChars, &cut)
            : row.rule == 1 ? LoggerReadLine(row.reply.data(), row.reply.size(), received, dst, row.maxChars, &cut)
                            : LoggerReadWord(row.reply.data(), row.reply.size(), received, dst, row.maxChars, &cut);
        // Text skips leading blanks and stops at CR or NUL. A prompt gives ERR_EMPTY_ANSWER and
        // keeps dst, while blanks only give ERR_UNEXPECTED_REPLY and empty dst. Line takes what
        // follows the first CR, or the whole reply if there is none, and word keeps dst when there
        // is no word.
        EXPECT_EQ(rc, row.result);
        EXPECT_EQ(std::string(dst), row.value);
        EXPECT_EQ(cut, row.cut);
    }
}

TEST(LoggerReplyRules, NumbersAndDegrees) {
    uint32_t v[5] = {};
    std::string r = "\r-1 4294967296 255 256 +7 9";
    // Stops after five numbers out of six. -1 and 4294967296 both saturate to 4294967295, and "+7"
    // reads as 7.
    EXPECT_EQ(LoggerReadUnsigned(r.data(), r.size(), v, 5), 5);
    EXPECT_EQ(v[0], 4294967295u);
    // LoggerByteOf clamps anything above 255 to 255, so 4294967295 and 256 give 255 and 255 stays
    // 255.
    EXPECT_EQ(LoggerByteOf(v[0]), 255);
    EXPECT_EQ(v[1], 4294967295u);
    EXPECT_EQ(LoggerByteOf(v[2]), 255);
    EXPECT_EQ(LoggerByteOf(v[3]), 255);
    EXPECT_EQ(v[4], 7u);

    int32_t i = 0;
    std::string big = "\r2147483648\r>";
    // 2147483648 does not fit int32 and is refused, while -2147483648 reads as INT32_MIN.
    EXPECT_EQ(LoggerReadInt(big.data(), big.size(), 0, &i), ERR_UNEXPECTED_REPLY);
    std::string neg = "\r-2147483648\r>";
    EXPECT_EQ(LoggerReadInt(neg.data(), neg.size(), 0, &i), 1);
    EXPECT_EQ(i, INT32_MIN);

    double d = 0;
    // Infinity, nan, out-of-range exponents, an empty line and a doubled sign all count as no
    // number, ERR_EMPTY_ANSWER.
    for (const char* bad : {"\rinf\r>", "\r-nan\r>", "\r1e999\r>", "\r\r>", "\r+-1\r>"}) {
        std::string s = bad;
        EXPECT_EQ(LoggerReadReal(s.data(), s.size(), &d), ERR_EMPTY_ANSWER) << bad;
    }
    std::string good = "\r -12.5\r>";
    EXPECT_EQ(LoggerReadReal(good.data(), good.size(), &d), 1);
    EXPECT_EQ(d, -12.5);

    EXPECT_EQ(LoggerFormatDegrees(46.7312), "+46.73120");
    EXPECT_EQ(LoggerFormatDegrees(-12.5), "-12.50000");
    EXPECT_EQ(LoggerFormatDegrees(0.0), "+0.00000");
    // Rounding to five decimals keeps the sign of the input: 0.000004 gives +0.00000, and
    // -179.999996 rounds up in size to -180.00000.
    EXPECT_EQ(LoggerFormatDegrees(0.000004), "+0.00000");
    EXPECT_EQ(LoggerFormatDegrees(-179.999996), "-180.00000");
}

}  // namespace
