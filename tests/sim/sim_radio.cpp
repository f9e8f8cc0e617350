/*
 * Simulates Qm7 radio modules and a logger reached through them. Qm7Module::handle answers "+++"
 * and AT commands. RadioLogger::handle routes each command line first to the computer's module
 * when over the air, then to the logger's own module while "term" is open, then to the radio get
 * and set commands, and finally to TextInstrument. onBytes counts runs of bare CRs before passing
 * the bytes on, and that count is what wakes a sleeping logger.
 */
#include "sim/sim_radio.h"

#include <cstdio>

namespace sim {
namespace {

// Writes upper-case hex without leading zeros; for example, 0x1A2B gives "1A2B" and 2 gives "2".
std::string Hex(int v) {
    char text[16];
    std::snprintf(text, sizeof text, "%X", static_cast<unsigned>(v));
    return text;
}

// All hexadecimal digits, at most 8 of them.
bool ParseHex(const std::string& s, int* out) {
    // At most eight digits keeps the value within 32 bits.
    if (s.empty() || s.size() > 8) return false;
    unsigned v = 0;
    for (char c : s) {
        int d = c >= '0' && c <= '9'   ? c - '0'
                : c >= 'A' && c <= 'F' ? c - 'A' + 10
                : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                       : -1;
        if (d < 0) return false;
        v = v * 16 + static_cast<unsigned>(d);
    }
    *out = static_cast<int>(v);
    return true;
}

}  // namespace

bool Qm7Module::handle(const std::string& command, std::string* reply) {
    reply->clear();
    if (command == "+++") {
        *reply = escapeReply;
        // The module enters command mode only when its escape answer contains "OK"; an empty
        // escapeReply leaves it transparent.
        commandMode = escapeReply.find("OK") != std::string::npos;
        return true;
    }
    // In transparent mode nothing is consumed, so the caller handles the line itself.
    if (!commandMode) return false;
    if (command == "ATCN") {
        // ATCN leaves command mode even when failExit makes it answer NOGO.
        commandMode = false;
        *reply = failExit ? "NOGO\r" : "OK\r";
    } else if (command == "ATWR") {
        ++saves;
        *reply = "OK\r";
    } else if (command == "ATVR") {
        *reply = rver + "\r";
    } else if (command == "ATHP") {
        *reply = Hex(rch) + "\r";
    } else if (command == "ATDT") {
        *reply = Hex(rsch) + "\r";
    } else if (command.rfind("ATHP", 0) == 0 || command.rfind("ATDT", 0) == 0) {
        // Index 2 tells ATHP from ATDT, and the text after the four letters is the new value. For
        // example, "ATHP3" sets rch to 3, while bad hex gets the refusal.
        const bool channel = command[2] == 'H';
        int v = 0;
        if ((channel ? refuseRch : refuseRsch) || !ParseHex(command.substr(4), &v)) {
            *reply = refusal;
        } else {
            (channel ? rch : rsch) = v;
            *reply = "OK\r";
        }
    } else {
        *reply = refusal;
    }
    // Every command in command mode counts as handled, refused ones included.
    return true;
}

RadioLogger::RadioLogger(Profile p, std::string deviceName)
    : TextInstrument(std::move(p)), name(std::move(deviceName)) {
    doubleOk = profile.version.rfind("QR5 ", 0) == 0;
}

void RadioLogger::onBytes(Link& link, std::string_view bytes) {
    for (char c : bytes) {
        if (c == '\r') {
            // LF is ignored and any other byte resets the run, so "\r\n" counts as one CR. A CR
            // counts only when its line is empty, so with wakeCRs at 30 it takes 30 bare CRs in a
            // row.
            if (lineEmpty_ && ++crRun_ >= wakeCRs) asleep = false;
            lineEmpty_ = true;
        } else if (c != '\n') {
            lineEmpty_ = false;
            crRun_ = 0;
        }
    }
    TextInstrument::onBytes(link, bytes);
}

bool RadioLogger::radioCommand(Link& link, const std::string& command) {
    const bool get = command == "get -rch" || command == "get -rsch" || command == "get -rver";
    const bool set = command.rfind("set -rch ", 0) == 0 || command.rfind("set -rsch ", 0) == 0;
    if (!get && !set) return false;
    if (!profile.newFirmware) {
        refuse(link);
        return true;
    }
    if (!hasRadio) {
        reply(link, "No Radio");
        return true;
    }
    const std::string lead = valueAfterOk ? "OK\r" : "";
    if (get) {
        const std::string value = command == "get -rch"    ? Hex(loggerModule.rch)
                                  : command == "get -rsch" ? Hex(loggerModule.rsch)
                                                           : loggerModule.rver;
        reply(link, lead + value);
        return true;
    }
    const bool channel = command.rfind("set -rch ", 0) == 0;
    int v = 0;
    // The offsets 9 and 10 are the lengths of "set -rch " and "set -rsch ".
    if (!ParseHex(command.substr(channel ? 9 : 10), &v)) {
        refuse(link);
        return true;
    }
    (channel ? loggerModule.rch : loggerModule.rsch) = v;
    reply(link, doubleOk ? "OK\r\rOK" : "OK");
    return true;
}

void RadioLogger::handle(Link& link, const std::string& command) {
    std::string answer;
    if (overAir) {
        // Over the air the computer's module sees every line first, so "+++" and AT commands reach
        // it even while the logger sleeps.
        if (computerModule.handle(command, &answer)) {
            if (!answer.empty()) replyRaw(link, answer);
            return;
        }
        if (asleep) return;
        if (command == "query") {
            replyRaw(link, (queryAnswer.empty() ? name : queryAnswer) + "\r>");
            return;
        }
        if (command == "login" || command.rfind("login ", 0) == 0) {
            // Another logger's name: this one keeps quiet.
            if (command != "login" && command.substr(6) != name) return;
            loggedIn = true;
            replyOk(link);
            return;
        }
        if (command == "logout") {
            if (ignoresLogout) {
                replyOk(link);
                return;
            }
            // Logging out also puts the logger back to sleep, so a new run of CRs is needed before
            // it answers again.
            loggedIn = false;
            asleep = true;
            return;
        }
        if (!loggedIn) return;
    }
    if (termOpen) {
        if (command == "term") {
            termOpen = false;
            loggerModule.commandMode = false;
            replyRaw(link, "\r>");
            return;
        }
        // While term is open, lines the logger's module does not take are dropped rather than
        // reaching the logger's own protocol.
        if (loggerModule.handle(command, &answer) && !answer.empty()) replyRaw(link, answer);
        return;
    }
    // Only old firmware opens term, and it gives no answer; on new firmware "term" falls through
    // to the normal commands.
    if (command == "term" && !profile.newFirmware) {
        termOpen = true;
        return;
    }
    if (radioCommand(link, command)) return;
    TextInstrument::handle(link, command);
}

}  // namespace sim
