// A digital sensor on the SDI-12 bus behind the communication device (see
// sim_relay.h, which hands it each relayed command). It answers the commands
// the updater uses and keeps what was written to it:
//
//   "a!"          address query                 "a\r\n"
//   "aI!"         identification                "a13" vendor model version extra "\r\n"
//   "aX8!"        type                          "a <type>\r\n" ("a\r\n" while type is 0)
//   "aX4!" "aXa!" calibration texts             "a <text>\r\n" ("a\r\n" when empty)
//   "aX5<t>!" "aXb<t>!"  write a text           "aOK\r\n"
//   "aX9 <c>!"    write the type                "aOK\r\n"
//   "bAc!"        address change from b to c    "c\r\n"
//   "apost!"      firmware self-check           "a" post "\r\n"
//   "aB!"         start the loader              nothing (it jumps), or "aNo BSL\r\n"
//
// 'a' is the sensor's address or the wildcard '?'; a command for another
// address, an unknown command and anything while the loader runs go
// unanswered. Rules change the next matching commands: silence, a late
// answer, or other bytes. `lfDelayMs` makes every answer's LF trail its CR,
// as on a real line (the relay sends the two apart).
//
//   auto relay = std::make_shared<sim::SimRelay>();
//   relay->sensor().late("?X4!", 700, 1);   // first "?X4!" answered after 700 ms
//   relay->sensor().missNext(2);            // the next two commands, whatever they are
//   relay->sensor().hasLoader = false;      // "?B!" -> "0No BSL\r\n"
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

class SimSensor {
public:
    struct Answer {
        std::string bytes;
        int delayMs = 0;  // on top of the relay's turnaround
    };

    // The answer to one relayed command (e.g. "?I!"), or none.
    std::optional<Answer> onCommand(std::string_view command);

    // The "?I!" reply body after the address.
    std::string identificationText() const;

    char address = '0';
    std::string sdiVersion = "13";
    std::string vendor = "VELQUOR ";  // 8 characters
    std::string model = "8RA   ";     // 6 characters, blank-padded
    std::string version = "123";      // 3 digits
    std::string extra;
    uint8_t type = 'z';
    std::string x4 = "1.0312,-0.0044";
    std::string xa;
    std::string post = "Code Good";
    bool hasLoader = true;
    bool inLoader = false;  // set by "aB!"; the relay clears it when the loader phase ends
    int lfDelayMs = 0;      // the LF after a CR goes out this much later (0: with it)

    // What was written to it, in order ("X5:<text>", "Xb:<text>", "X9:<c>", "A:<c>").
    std::vector<std::string> writes;

    // The next `times` commands equal to `command` (-1: all of them) go
    // unanswered, are answered `delayMs` late, or get `bytes` instead. A
    // silenced or re-answered command changes nothing in the sensor.
    void silence(std::string command, int times = -1);
    void late(std::string command, int delayMs, int times = -1);
    void reply(std::string command, std::string bytes, int times = -1);
    // The next `count` commands go unanswered, whatever they are (a rule set
    // earlier that matches a command still comes first).
    void missNext(int count);

private:
    struct Rule {
        std::string command;  // empty: any command
        int times;
        enum class Kind { Silence, Late, Bytes } kind;
        int delayMs;
        std::string bytes;
    };
    std::optional<Answer> normalAnswer(std::string_view command);
    std::vector<Rule> rules_;
};

}  // namespace sim
