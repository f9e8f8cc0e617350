// A data logger as a far end: every setting the program reads or writes is
// kept in a typed store, answered in the loggers' framing and changed by the
// set commands, by the rules the real firmware follows:
// - the trait byte (reported and set as the logger keeps it, not inverted);
// - the cellular settings answer only when the trait byte shows a modem,
//   otherwise "Unsupported";
// - the ADC calibration keeps one or five pairs and refuses a set whose
//   check (sum of the pairs mod 256) is wrong;
// - old firmware: no "get"; "show" reports name, version, radio mode, wake
//   interval and resets, sets are confirmed with the bare prompt, "hertz"
//   and "set -p" stand for the PADC, "term" passes through to the radio
//   module (AT dialogue) until the next "term";
// - loseAnswer() swallows the answers to one command, as many times as the
//   program tries it, so one step of a run goes unanswered.
//
//   auto logger = sim::MakeLogger("qr50");
//   sim::Sim s(logger);
//   ... DeviceSettings(...) ...
//   s.locked([&] { EXPECT_EQ(logger->store.site, "North Field"); });
#pragma once

#include <array>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "sim/sim_instrument.h"

namespace sim {

struct LoggerStore {
    std::string name = "LOGGER1";
    std::string sn = "SN-0001";
    std::string devid = "DEV00001";
    int report = 2;
    std::array<int, 5> depths{10, 20, 30, 40, 50};
    std::string site = "North Field";
    std::string lat = "+46.73120";  // as set; "" unset (reported as 0)
    std::string lon = "-12.50000";
    int tz = 4;
    int interval = 900;
    int padc = 1200;
    std::array<int, 5> ports{1, 2, 3, 4, 5};
    int traitByte = 246;  // 255 - 9: radio and modem
    int rmode = 1;
    int data = 7;
    std::string build = "B1234-77";
    // slope 0, offset 0, slope 1, offset 1, ...
    std::array<int, 10> adc30{100, 50, 101, 51, 102, 52, 103, 53, 104, 54};
    std::array<int, 10> adc15{120, 60, 121, 61, 122, 62, 123, 63, 124, 64};
    std::string apn = "internet.example";
    std::string user = "fielduser";
    std::string passwd = "s3cret-APN-pw";
    std::string authkey = "00112233445566778899AABBCCDDEEFF";
    std::string host = "data.example.org";
    int ipport = 5000;
    int rch = 3;
    int rsch = 0x1A2B;
    std::string rver = "0102";
    int resets = 7;
};

// A store that differs from the default one in every value.
LoggerStore OtherLoggerStore();

struct LoggerFeatures {
    std::set<std::string> keys;  // the "-KEY"s the firmware answers (without the dash)
    int adcPairs = 5;
    bool authKeyAsTeakey = false;  // refuses "get -authkey", answers "get -teakey"
    std::string radioConfirm = "OK";
    std::string showVersion = "1.70";  // old firmware: the version its "show" reports
};

class LoggerSim : public TextInstrument {
public:
    LoggerSim(Profile p, LoggerFeatures f, LoggerStore s = {});

    void handle(Link& link, const std::string& command) override;

    // The next `attempts` commands equal to `command` get no answer.
    void loseAnswer(const std::string& command, int attempts);
    // Every later `command` goes unanswered.
    void neverAnswer(const std::string& command);

    // What "get -KEY" would report, for every key the firmware has (old
    // firmware: the values its "show" and "hertz" report).
    std::map<std::string, std::string> snapshot() const;
    bool hasModem() const { return ((255 - store.traitByte) & 0x8) != 0; }

    LoggerStore store;
    LoggerFeatures features;
    bool inTerm = false;  // old firmware: passing through to the radio module

private:
    bool get(const std::string& key, std::string* value) const;
    bool set(const std::string& key, const std::string& value);
    void handleOld(Link& link, const std::string& command);
    void handleModule(Link& link, const std::string& command);
};

// Loggers by name:
//   "qr50"     QR50 2.02: every setting, radio and cellular modem, five ADC pairs
//   "qr50-tea" QR50 2.02 keeping its key as "teakey"
//   "qr5b"     QR5B 2.04: name, serial, interval, PADC, ports, build
//   "kv"       KV 1.00: name, serial, build, one-pair ADC calibrations
//   "vs"       VS 1.09: name, serial, data parameter, radio
//   "qr5-old"  Qr5 with old firmware 1.70 (show, term)
//   "qr5-old-164" the same at 1.64 (no PADC)
// nullptr for an unknown name.
std::shared_ptr<LoggerSim> MakeLogger(const std::string& name, LoggerStore store = {});
std::vector<std::string> LoggerNames();

}  // namespace sim
