// The radio side of the data loggers: the Qm7 radio module's AT dialogue,
// and a logger with a radio that is reached over the serial cable, through
// its old firmware's "term" pass-through to its own module, or over the air
// through the computer's module (asleep until a run of CRs wakes it).
//
//   auto logger = std::make_shared<sim::RadioLogger>(sim::Qr50Profile(), "LOGGER1");
//   logger->overAir = true;          // the pty is the computer's Qm7
//   sim::Sim s(logger);
//   ... ConnectDevice with LINK_RADIO ...
//   EXPECT_EQ(s.received(), "+++ATHP3\rATDT1A2B\rATWR\rATCN\r\rquery\r...");
//   s.locked([&] { EXPECT_EQ(logger->computerModule.rch, 3); });
#pragma once

#include <string>

#include "sim/sim_instrument.h"

namespace sim {

// AT commands of a Qm7 module; values in hexadecimal, answers end in CR.
struct Qm7Module {
    int rch = 2;
    int rsch = 0x1A2B;
    std::string rver = "1046";
    bool commandMode = false;
    int saves = 0;  // "ATWR" received in command mode

    std::string escapeReply = "OK\r";  // the answer to "+++"; empty: none
    std::string refusal = "ERROR\r";   // the answer to what it refuses
    bool refuseRch = false;            // "ATHPn" refused
    bool refuseRsch = false;           // "ATDTn" refused
    bool failExit = false;             // "ATCN" answered without "OK"

    // One command without its CR. False when it is no module command in the
    // module's state (transparent mode); reply may come back empty (silence).
    bool handle(const std::string& command, std::string* reply);
};

class RadioLogger : public TextInstrument {
public:
    RadioLogger(Profile profile, std::string name);

    void onBytes(Link& link, std::string_view bytes) override;
    void handle(Link& link, const std::string& command) override;

    std::string name;            // answers "query" and "login NAME"
    std::string queryAnswer;     // answered to "query" instead of the name when set
    bool overAir = false;        // the pty is the computer's module, this logger is on the air
    Qm7Module computerModule;    // used when overAir
    Qm7Module loggerModule;      // the logger's own module ("term" pass-through of old firmware)
    bool asleep = false;         // over the air: nothing answers until woken
    int wakeCRs = 30;            // bare CRs in a row that wake it
    bool hasRadio = true;        // false: the radio commands answer "No Radio"
    bool valueAfterOk = false;   // radio values come as "OK\r<value>"
    bool ignoresLogout = false;  // over the air: keeps answering after "logout"
    bool termOpen = false;
    bool doubleOk = false;  // a Qr5's radio sets confirm with "OK\r\rOK"

private:
    bool radioCommand(Link& link, const std::string& command);
    bool lineEmpty_ = true;
    int crRun_ = 0;
};

}  // namespace sim
