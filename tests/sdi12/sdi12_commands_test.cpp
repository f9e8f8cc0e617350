// Every sensor command over the simulated communication device: the exact
// bytes that reach the device and what the link makes of the answers.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "sdi12/vorn_sdi12.h"
#include "sdi12_fixture.h"
#include "sim/sim_relay.h"

namespace {

using sdi12test::RelayBench;

// In a case, the sensor is set up before the bench starts and link presets are applied after it.
// The call's result and the exact bytes are then compared. check runs under the simulator lock,
// and logLine, when set, must appear in the log.
struct CommandCase {
    const char* name;
    std::function<void(sim::SimSensor&)> sensor;  // the simulated sensor
    std::function<void(VornSDI12&)> link;         // what the link holds before
    std::function<StatusCode(VornSDI12*)> call;
    StatusCode result;
    std::string sent;  // exactly what the device received
    std::function<void(const VornSDI12&, const sim::SimSensor&)> check;
    const char* logLine = nullptr;
};

// This prints only the case name, so a failing case is shown by its name and not as the bytes of
// its function objects.
void PrintTo(const CommandCase& c, std::ostream* os) { *os << c.name; }

void NoSetup(sim::SimSensor&) {}
void NoLink(VornSDI12&) {}
void NoCheck(const VornSDI12&, const sim::SimSensor&) {}

StatusCode Version(VornSDI12* l) { return SDIGetSensorVersion(l); }
StatusCode Type(VornSDI12* l) { return SDIGetSensorType(l); }
StatusCode Calibration(VornSDI12* l) { return SDIGetSensorCalibration(l); }
StatusCode Read(VornSDI12* l) { return SDIReadSensor(l); }
StatusCode Check(VornSDI12* l) { return SDICheckBinary(l); }
// These factories capture the argument by value. SetCal keeps only the pointer, so the text must
// outlive the case; every table entry passes a literal or nullptr.
std::function<StatusCode(VornSDI12*)> Address(char a) {
    return [a](VornSDI12* l) { return SDISetSensorAddress(l, a); };
}
std::function<StatusCode(VornSDI12*)> SetCal(const char* text) {
    return [text](VornSDI12* l) { return SDISetSensorCalibration(l, text); };
}
std::function<StatusCode(VornSDI12*)> SetType(char t) {
    return [t](VornSDI12* l) { return SDISetSensorType(l, t); };
}

// For example, Times("|?X5abc!", 5) gives five copies, the bytes of five attempts; an n of 0 or
// less gives an empty string.
std::string Times(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// What five unanswered attempts of `command` put on the wire.
std::string AllAttempts(const std::string& command) {
    // The result alternates between attempts with and without the leading "|", and each attempt is
    // followed by "|||?!". For "?I!" this gives "|?I!|||?!?I!|||?!|?I!|||?!?I!|||?!|?I!|||?!".
    const std::string odd = "|" + command + "|||?!", even = command + "|||?!";
    return odd + even + odd + even + odd;
}

// One missed reply, the recovery, then the command again without the prefix.
std::string SecondAttempt(const std::string& command) { return "|" + command + "|||?!" + command; }

// The sensor's LF trails its CR: after a recovery it comes ahead of the answer.
void LateLf(sim::SimSensor& s) { s.lfDelayMs = 40; }
// A 200 ms wait keeps the missed first attempt short in the after-missed-reply cases.
void ShortWait(VornSDI12& l) { l.timeoutMs = 200; }

class SensorCommand : public ::testing::TestWithParam<CommandCase> {};

TEST_P(SensorCommand, BytesAndResult) {
    const CommandCase& c = GetParam();
    RelayBench bench;
    // The sensor is shaped before start and the link presets after it.
    c.sensor(bench.relay->sensor());
    ASSERT_TRUE(bench.start());
    c.link(*bench.link);

    EXPECT_EQ(c.call(bench.link.get()), c.result);
    EXPECT_EQ(bench.received(), c.sent);
    // The check runs inside the simulator lock, so sensor fields are read while the simulator is
    // not changing them.
    bench.sim->locked([&] { c.check(*bench.link, bench.relay->sensor()); });
    if (c.logLine) {
        EXPECT_TRUE(bench.logged(c.logLine)) << bench.logText();
    }
}

// The default sensor: address '0', "13", "VELQUOR ", "8RA   ", "123", type
// 'z', X4 text "1.0312,-0.0044", no Xa text, good firmware, a loader.
const CommandCase kReads[] = {
    {"VersionStandard", NoSetup, NoLink, Version, 123, "|?I!",
     [](const VornSDI12& l, const sim::SimSensor&) {
         // The identification is the model fields joined: "VELQUOR " + "8RA   " + "123". The
         // version 123 is parsed from "123".
         EXPECT_EQ(l.address, '0');
         EXPECT_STREQ(l.identification, "VELQUOR 8RA   123");
         EXPECT_EQ(l.sensorVersion, 123u);
     },
     "SDIGetSensorVersion found sensor info: VELQUOR 8RA   123"},
    {"VersionOtherAddressAndText",
     [](sim::SimSensor& s) {
         s.address = '4';
         s.version = "045";
         s.extra = "SN0042";
     },
     NoLink, Version, 45, "|?I!",
     [](const VornSDI12& l, const sim::SimSensor&) {
         EXPECT_EQ(l.address, '4');
         // The extra text follows the version directly, and "045" is read as 45.
         EXPECT_STREQ(l.identification, "VELQUOR 8RA   045SN0042");
     }},
    {"VersionShortReply", [](sim::SimSensor& s) { s.reply("?I!", "013VELQUOR\r\n"); }, NoLink, Version, 0, "|?I!",
     [](const VornSDI12& l, const sim::SimSensor&) {
         // The reply has no version digits after the model, so the version stays 0 and the call
         // returns 0.
         EXPECT_STREQ(l.identification, "VELQUOR");
         EXPECT_EQ(l.sensorVersion, 0u);
     }},
    {"TypeAnswered", [](sim::SimSensor& s) { s.type = 'y'; }, NoLink, Type, 1, "|?X8!",
     [](const VornSDI12& l, const sim::SimSensor&) { EXPECT_EQ(l.sensorType, 'y'); },
     "SDIGetSensorType found sensor type as \"y\""},
    {"TypeUnlistedCodeKept", [](sim::SimSensor& s) { s.type = '{'; }, NoLink, Type, 1, "|?X8!",
     [](const VornSDI12& l, const sim::SimSensor&) { EXPECT_EQ(l.sensorType, '{'); }},
    {"TypeEmptyAnswerFallsBackOnModel",
     [](sim::SimSensor& s) {
         // An empty type answer makes the link ask "?I!" and take the type from the model: "QX-RB
         // " gives '}'.
         s.type = 0;
         s.model = "QX-RB ";
     },
     NoLink, Type, 1, "|?X8!|?I!", [](const VornSDI12& l, const sim::SimSensor&) { EXPECT_EQ(l.sensorType, '}'); }},
    {"TypeBlankAnswerFallsBackOnModel",
     [](sim::SimSensor& s) {
         s.reply("?X8!", "0 \r\n");
         // Here the model "QX-RA " gives 0x7F.
         s.model = "QX-RA ";
     },
     NoLink, Type, 1, "|?X8!|?I!", [](const VornSDI12& l, const sim::SimSensor&) { EXPECT_EQ(l.sensorType, 0x7F); }},
    {"TypeControlAnswerUsesKnownIdentification", [](sim::SimSensor& s) { s.reply("?X8!", "0\x02\r\n"); },
     [](VornSDI12& l) { std::snprintf(l.identification, sizeof l.identification, "VELQUOR 8RA   123"); }, Type, 1,
     "|?X8!", [](const VornSDI12& l, const sim::SimSensor&) { EXPECT_EQ(l.sensorType, 'z'); }},
    {"TypeEmptyAnswerUnknownModel",
     [](sim::SimSensor& s) {
         // A model the link does not know gives -1, and the type stays 0.
         s.type = 0;
         s.model = "ABC   ";
     },
     NoLink, Type, -1, "|?X8!|?I!", [](const VornSDI12& l, const sim::SimSensor&) { EXPECT_EQ(l.sensorType, 0); },
     "SDIGetSensorType couldn't detirmine sensor type"},
    {"TypeEmptyAnswerKeepsStoredType",
     [](sim::SimSensor& s) {
         s.type = 0;
         s.model = "ABC   ";
     },
     [](VornSDI12& l) {
         // Since an identification is already held, no "?I!" is sent, and the unknown model leaves
         // the stored 'w' in place.
         l.sensorType = 'w';
         std::snprintf(l.identification, sizeof l.identification, "VELQUOR ABC   123");
     },
     Type, 1, "|?X8!", [](const VornSDI12& l, const sim::SimSensor&) { EXPECT_EQ(l.sensorType, 'w'); }},
    {"CalibrationX4", [](sim::SimSensor& s) { s.x4 = "1.25,0.0031,-4.5"; }, NoLink, Calibration, 1, "|?!|?X4!",
     [](const VornSDI12& l, const sim::SimSensor&) {
         // Type 'z' reads only X4 after "?!", so the Xa text stays empty.
         EXPECT_STREQ(l.x4Calibration, "1.25,0.0031,-4.5");
         EXPECT_STREQ(l.xaCalibration, "");
     },
     "SDIGetSensorCalibration found calibration X4 \"1.25,0.0031,-4.5\""},
    {"CalibrationBothTextsForTypeY", [](sim::SimSensor& s) { s.xa = "9.5,2"; },
     [](VornSDI12& l) { l.sensorType = 'y'; }, Calibration, 1, "|?!|?X4!|?Xa!",
     [](const VornSDI12& l, const sim::SimSensor&) {
         // Type 'y' also reads Xa after X4.
         EXPECT_STREQ(l.x4Calibration, "1.0312,-0.0044");
         EXPECT_STREQ(l.xaCalibration, "9.5,2");
     },
     "SDIGetSensorCalibration found calibration Xa \"9.5,2\""},
    // empty answers are stored empty, not as the line feed behind the CR
    {"CalibrationEmptyAnswers",
     [](sim::SimSensor& s) {
         s.x4.clear();
         s.xa.clear();
     },
     [](VornSDI12& l) {
         // Both "old" texts must be overwritten by the empty answers.
         l.sensorType = 'y';
         std::snprintf(l.x4Calibration, sizeof l.x4Calibration, "old");
         std::snprintf(l.xaCalibration, sizeof l.xaCalibration, "old");
     },
     Calibration, 1, "|?!|?X4!|?Xa!",
     [](const VornSDI12& l, const sim::SimSensor&) {
         EXPECT_STREQ(l.x4Calibration, "");
         EXPECT_STREQ(l.xaCalibration, "");
     }},
    {"ReadSensor", NoSetup,
     [](VornSDI12& l) {
         // The read replaces the preset 'u' with 'z'. Because type 'z' reads no Xa, the stale Xa
         // text is cleared.
         l.sensorType = 'u';
         std::snprintf(l.xaCalibration, sizeof l.xaCalibration, "stale");
     },
     Read, 1, "|?I!|?X8!|?!|?X4!",
     [](const VornSDI12& l, const sim::SimSensor&) {
         EXPECT_EQ(l.address, '0');
         EXPECT_STREQ(l.identification, "VELQUOR 8RA   123");
         EXPECT_EQ(l.sensorVersion, 123u);
         EXPECT_EQ(l.sensorType, 'z');
         EXPECT_STREQ(l.x4Calibration, "1.0312,-0.0044");
         EXPECT_STREQ(l.xaCalibration, "");
     }},
    {"ReadSensorTypeY",
     [](sim::SimSensor& s) {
         // With the answered type 'y', the read adds "?Xa!" to the sequence.
         s.type = 'y';
         s.model = "TWH6  ";
         s.xa = "3.25";
     },
     NoLink, Read, 1, "|?I!|?X8!|?!|?X4!|?Xa!",
     [](const VornSDI12& l, const sim::SimSensor&) {
         EXPECT_EQ(l.sensorType, 'y');
         EXPECT_STREQ(l.xaCalibration, "3.25");
     }},
    // the identification read first serves the fallback: no second "?I!"
    {"ReadSensorEmptyTypeAnswer", [](sim::SimSensor& s) { s.type = 0; }, NoLink, Read, 1, "|?I!|?X8!|?!|?X4!",
     [](const VornSDI12& l, const sim::SimSensor&) { EXPECT_EQ(l.sensorType, 'z'); }},
    {"CheckBinaryGood", NoSetup, NoLink, Check, 1, "|?post!", NoCheck, "SDICheckBinary found good firmware"},
    {"CheckBinaryCorrupt", [](sim::SimSensor& s) { s.post = "Code Corrupt"; }, NoLink, Check, ERR_SENSOR_FIRMWARE,
     "|?post!", NoCheck, "SDICheckBinary found corrupt firmware"},
    {"CheckBinaryUndecided", [](sim::SimSensor& s) { s.post = "?"; }, NoLink, Check, ERR_FAILED, "|?post!", NoCheck,
     "SDICheckBinary unable to check firmware"},
    // line ends alone answer nothing: the fields keep what they held
    {"VersionLineEndsOnly", [](sim::SimSensor& s) { s.reply("?I!", "\r\n"); }, NoLink, Version, ERR_NOTHING_RECEIVED,
     AllAttempts("?I!"),
     [](const VornSDI12& l, const sim::SimSensor&) {
         EXPECT_EQ(l.address, 0);
         EXPECT_STREQ(l.identification, "");
     },
     "SDIGetSensorVersion recieved error -22"},
    {"TypeLineEndsOnlyFallsBackOnModel", [](sim::SimSensor& s) { s.reply("?X8!", "\r\n"); }, NoLink, Type, 1,
     AllAttempts("?X8!") + "|?I!", [](const VornSDI12& l, const sim::SimSensor&) { EXPECT_EQ(l.sensorType, 'z'); },
     "SDIGetSensorType recieved error -22"},
    {"CalibrationLineEndsOnly", [](sim::SimSensor& s) { s.reply("?X4!", "\r\n"); },
     [](VornSDI12& l) { std::snprintf(l.x4Calibration, sizeof l.x4Calibration, "old"); }, Calibration,
     ERR_NOTHING_RECEIVED, "|?!" + AllAttempts("?X4!"),
     [](const VornSDI12& l, const sim::SimSensor&) { EXPECT_STREQ(l.x4Calibration, "old"); },
     "SDIGetSensorCalibration recieved error -22 looking for X4"},
    {"CalibrationXaLineEndsOnly", [](sim::SimSensor& s) { s.reply("?Xa!", "\r\n"); },
     [](VornSDI12& l) {
         // X4 is answered normally, and only the Xa request uses all five attempts; the stored Xa
         // text stays "old".
         l.sensorType = 'y';
         std::snprintf(l.xaCalibration, sizeof l.xaCalibration, "old");
     },
     Calibration, ERR_NOTHING_RECEIVED, "|?!|?X4!" + AllAttempts("?Xa!"),
     [](const VornSDI12& l, const sim::SimSensor&) { EXPECT_STREQ(l.xaCalibration, "old"); },
     "SDIGetSensorCalibration recieved error -22 looking for Xa"},
    // a missed reply with the late LF: each read still gets its answer whole
    {"VersionAfterMissedReply",
     [](sim::SimSensor& s) {
         // The first "?I!" goes unanswered, and the second attempt must still parse the whole
         // identification even though the late LF arrives first.
         LateLf(s);
         s.silence("?I!", 1);
     },
     ShortWait, Version, 123, SecondAttempt("?I!"),
     [](const VornSDI12& l, const sim::SimSensor&) {
         EXPECT_EQ(l.address, '0');
         EXPECT_STREQ(l.identification, "VELQUOR 8RA   123");
     }},
    {"TypeAfterMissedReply",
     [](sim::SimSensor& s) {
         LateLf(s);
         s.type = 'y';
         s.silence("?X8!", 1);
     },
     ShortWait, Type, 1, SecondAttempt("?X8!"),
     [](const VornSDI12& l, const sim::SimSensor&) { EXPECT_EQ(l.sensorType, 'y'); }},
    {"CalibrationsAfterMissedReplies",
     [](sim::SimSensor& s) {
         // Each request is silenced once, so each gets its own recovery and second attempt.
         LateLf(s);
         s.xa = "9.5,2";
         s.silence("?X4!", 1);
         s.silence("?Xa!", 1);
     },
     [](VornSDI12& l) {
         ShortWait(l);
         l.sensorType = 'y';
     },
     Calibration, 1, "|?!" + SecondAttempt("?X4!") + SecondAttempt("?Xa!"),
     [](const VornSDI12& l, const sim::SimSensor&) {
         EXPECT_STREQ(l.x4Calibration, "1.0312,-0.0044");
         EXPECT_STREQ(l.xaCalibration, "9.5,2");
     }},
    // an answer that takes a while but comes within the wait
    {"VersionSlowAnswer", [](sim::SimSensor& s) { s.late("?I!", 400); }, NoLink, Version, 123, "|?I!", NoCheck},
};

// The case name becomes the test name, so every name in a table must be unique and use only
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Reads, SensorCommand, ::testing::ValuesIn(kReads),
                         [](const ::testing::TestParamInfo<CommandCase>& p) { return std::string(p.param.name); });

const CommandCase kWrites[] = {
    {"AddressSet", NoSetup, NoLink, Address('3'), 1, "|0A3!",
     [](const VornSDI12& l, const sim::SimSensor& s) {
         // The sensor now answers at '3'.
         EXPECT_EQ(s.address, '3');
         EXPECT_EQ(l.address, 0);  // the link's field is left alone
     },
     "SDISetSensorAddress successfully set sensor address to '3'"},
    {"AddressNotConfirmed", [](sim::SimSensor& s) { s.reply("0A3!", "0\r\n"); }, NoLink, Address('3'),
     ERR_UNEXPECTED_REPLY, "|0A3!", NoCheck, "SDISetSensorAddress could not set sensor address to '3'"},
    {"AddressLineEndsOnly", [](sim::SimSensor& s) { s.reply("0A3!", "\r\n"); }, NoLink, Address('3'),
     ERR_NOTHING_RECEIVED, AllAttempts("0A3!"),
     [](const VornSDI12&, const sim::SimSensor& s) { EXPECT_EQ(s.address, '0'); },
     "SDISetSensorAddress recieved error -22"},
    {"AddressAfterMissedReply",
     [](sim::SimSensor& s) {
         LateLf(s);
         s.silence("0A3!", 1);
     },
     ShortWait, Address('3'), 1, SecondAttempt("0A3!"),
     [](const VornSDI12&, const sim::SimSensor& s) { EXPECT_EQ(s.address, '3'); },
     "SDISetSensorAddress successfully set sensor address to '3'"},
    // an address from the settings file that would end or cut the command
    {"AddressBang", NoSetup, NoLink, Address('!'), ERR_VALUE, "", NoCheck},
    {"AddressCarriageReturn", NoSetup, NoLink, Address('\r'), ERR_VALUE, "", NoCheck},
    {"AddressZeroByte", NoSetup, NoLink, Address('\0'), ERR_VALUE, "", NoCheck},
    {"CalibrationSet", NoSetup, NoLink, SetCal("1.25,0.3"), 1, "|?X51.25,0.3!",
     [](const VornSDI12&, const sim::SimSensor& s) { EXPECT_EQ(s.writes, std::vector<std::string>{"X5:1.25,0.3"}); },
     "SDISetSensorCalibration successfully set sensor X5 calibration to \"1.25,0.3\""},
    {"CalibrationSetFromStoredText", NoSetup,
     [](VornSDI12& l) { std::snprintf(l.x4Calibration, sizeof l.x4Calibration, "7.5"); }, SetCal(nullptr), 1,
     "|?X57.5!", NoCheck},
    {"CalibrationSetNoText", NoSetup, NoLink, SetCal(nullptr), 0, "", NoCheck,
     "SDISetSensorCalibration doesn't have a valid X5 calibration string"},
    {"CalibrationSetRefused", [](sim::SimSensor& s) { s.reply("?X5abc!", "0ERROR\r\n"); }, NoLink, SetCal("abc"),
     ERR_REFUSED, Times("|?X5abc!", 5), NoCheck, "SDISetSensorCalibration did not set sensor calibration"},
    {"CalibrationSetNotConfirmed", [](sim::SimSensor& s) { s.reply("?X5abc!", "0\r\n"); }, NoLink, SetCal("abc"),
     ERR_NOTHING_RECEIVED, Times("|?X5abc!", 5), NoCheck},
    // a refusal stays the verdict even when later attempts only go unconfirmed
    {"CalibrationSetRefusedOnce",
     [](sim::SimSensor& s) {
         // ERROR comes back once, and every later attempt gets "0".
         s.reply("?X5abc!", "0ERROR\r\n", 1);
         s.reply("?X5abc!", "0\r\n");
     },
     NoLink, SetCal("abc"), ERR_REFUSED, Times("|?X5abc!", 5), NoCheck},
    {"CalibrationSetConfirmedOnThirdTry", [](sim::SimSensor& s) { s.reply("?X5abc!", "0\r\n", 2); }, NoLink,
     SetCal("abc"), 1, Times("|?X5abc!", 3), NoCheck},
    {"CalibrationSetTypeY", NoSetup,
     [](VornSDI12& l) {
         // For type 'y', after X5 the stored Xa text is written as Xb.
         l.sensorType = 'y';
         std::snprintf(l.xaCalibration, sizeof l.xaCalibration, "2.5");
     },
     SetCal("abc"), 1, "|?X5abc!|?Xb2.5!",
     [](const VornSDI12&, const sim::SimSensor& s) {
         EXPECT_EQ(s.writes, (std::vector<std::string>{"X5:abc", "Xb:2.5"}));
     },
     "SDISetSensorCalibration successfully set sensor Xb calibration to \"2.5\""},
    {"CalibrationSetTypeYXbNotConfirmed", [](sim::SimSensor& s) { s.reply("?Xb2.5!", "0\r\n"); },
     [](VornSDI12& l) {
         // X5 is confirmed once, and then Xb uses all five attempts; the result is
         // ERR_NOTHING_RECEIVED.
         l.sensorType = 'y';
         std::snprintf(l.xaCalibration, sizeof l.xaCalibration, "2.5");
     },
     SetCal("abc"), ERR_NOTHING_RECEIVED, "|?X5abc!" + Times("|?Xb2.5!", 5), NoCheck,
     "SDISetSensorCalibration did not set sensor calibration"},
    // a confirmed Xb text does not overturn a failed X5 text
    {"CalibrationSetTypeYX5Refused", [](sim::SimSensor& s) { s.reply("?X5abc!", "0ERROR\r\n"); },
     [](VornSDI12& l) {
         l.sensorType = 'y';
         std::snprintf(l.xaCalibration, sizeof l.xaCalibration, "2.5");
     },
     SetCal("abc"), ERR_REFUSED, Times("|?X5abc!", 5) + "|?Xb2.5!", NoCheck},
    // texts that would end the command early are refused before anything goes out
    {"CalibrationTextWithBang", NoSetup, NoLink, SetCal("1.0!0A5!"), ERR_VALUE, "",
     [](const VornSDI12&, const sim::SimSensor& s) { EXPECT_EQ(s.address, '0'); },
     "SDISetSensorCalibration did not set sensor calibration"},
    {"CalibrationTextWithLineEnd", NoSetup, NoLink, SetCal("1.0\r\n"), ERR_VALUE, "", NoCheck},
    {"CalibrationStoredXaWithBang", NoSetup,
     [](VornSDI12& l) {
         l.sensorType = 'y';
         // The check covers the stored Xb text too: with a '!' in it, not even X5 goes out, and
         // nothing is written.
         std::snprintf(l.xaCalibration, sizeof l.xaCalibration, "2.5!?X5x");
     },
     SetCal("abc"), ERR_VALUE, "", [](const VornSDI12&, const sim::SimSensor& s) { EXPECT_TRUE(s.writes.empty()); }},
    {"TypeSet", NoSetup, NoLink, SetType('y'), 1, "|?X9 y!",
     [](const VornSDI12& l, const sim::SimSensor& s) {
         // The type command has a space between "X9" and the code.
         EXPECT_EQ(s.type, 'y');
         EXPECT_EQ(l.sensorType, 0);  // the link's field is left alone
     },
     "SDISetSensorType successfully set sensor type to \"y\""},
    {"TypeSetDeleteCode", NoSetup, NoLink, SetType('\x7F'), 1, "|?X9 \x7F!",
     [](const VornSDI12&, const sim::SimSensor& s) { EXPECT_EQ(s.type, 0x7F); }},
    {"TypeSetNotConfirmed", [](sim::SimSensor& s) { s.reply("?X9 y!", "0\r\n"); }, NoLink, SetType('y'),
     ERR_UNEXPECTED_REPLY, "|?X9 y!", NoCheck, "SDISetSensorType could not set sensor type to \"y\""},
    {"TypeSetZero", NoSetup, NoLink, SetType('\0'), ERR_VALUE, "", NoCheck},
    {"TypeSetFF", NoSetup, NoLink, SetType('\xFF'), ERR_VALUE, "", NoCheck},
};

INSTANTIATE_TEST_SUITE_P(Writes, SensorCommand, ::testing::ValuesIn(kWrites),
                         [](const ::testing::TestParamInfo<CommandCase>& p) { return std::string(p.param.name); });

// "No BSL": no switch characters, and the loader call's lowered attempts
// and wait are set back to 5 and 2000 whatever they were.
TEST(SensorLoaderStart, MissingLoaderReported) {
    RelayBench bench;
    bench.relay->sensor().hasLoader = false;
    ASSERT_TRUE(bench.start());
    // The attempts and wait are lowered so the test can see them set back afterwards.
    bench.link->attempts = 3;
    bench.link->timeoutMs = 700;

    EXPECT_EQ(SDIInvokeVornBSL(bench.link.get()), ERR_NO_SENSOR_LOADER);
    EXPECT_EQ(bench.received(), "|?B!");
    EXPECT_EQ(bench.link->attempts, 5u);
    EXPECT_EQ(bench.link->timeoutMs, 2000u);
    // With no loader, the relay stays in Relay mode.
    bench.sim->locked([&] { EXPECT_EQ(bench.relay->mode(), sim::SimRelay::Mode::Relay); });
    EXPECT_TRUE(bench.logged("SDIInvokeVornBSL: sensor reported a missing VornBSL"));
}

// A switch character that cannot be written is a failure, not a loader start.
TEST(SensorLoaderStart, FailedSwitchWriteReported) {
    RelayBench bench;
    ASSERT_TRUE(bench.start());
    // The port is closed first, so writing the first switch character fails and nothing reaches
    // the device; attempts is still set back to 5.
    ASSERT_EQ(VSClose(&bench.port), 1);

    StatusCode rc = SDIInvokeVornBSL(bench.link.get());
    EXPECT_LT(rc, 0);
    EXPECT_NE(rc, ERR_NO_SENSOR_LOADER);
    EXPECT_EQ(bench.link->attempts, 5u);
    EXPECT_TRUE(bench.logged("SDIInvokeVornBSL could not write \"]\"")) << bench.logText();
    EXPECT_EQ(bench.received(), "");
}

}  // namespace
