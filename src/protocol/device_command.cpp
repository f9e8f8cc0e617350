/*
 * Sends one text command over the serial port and classifies the reply, and keeps secret command
 * values out of the log. DeviceCommand purges the port, writes the command, waits for the wait
 * character and reads into the protocol's shared replyBuffer, repeating up to activeRetries times.
 * An echo or a port error stops at once, while a refusal or an empty read tries again. The last
 * attempt's outcome is returned, and the reply is copied out, cut to the caller's capacity.
 * CommandCarriesSecret and LoggableCommand share one prefix table, so a prefix added there is both
 * detected and masked.
 */
#include "protocol/device_command.h"

#include <cstring>
#include <string>
#include <string_view>

namespace {

// Pause after an attempt that read nothing, before the port is purged and the command written
// again.
constexpr uint32_t kEmptyAttemptPauseMs = 50;

// Commands whose value must never reach the log.
constexpr std::string_view kSecretPrefixes[] = {"set -passwd", "set -authkey", "login"};

// Counts only bytes 0x20..0x7E, so CR, LF and bytes of 0x80 or above add nothing; "get -ver\r"
// counts 8 and "\n\r" counts 0.
int PrintableCount(std::string_view s) {
    int n = 0;
    for (unsigned char c : s)
        if (c >= 0x20 && c < 0x7F) ++n;
    return n;
}

// The command as a log line may show it: the command word alone, with
// eight asterisks in place of a secret value.
std::string LoggableCommand(const char* command) {
    std::string_view cmd(command);
    for (std::string_view prefix : kSecretPrefixes) {
        // substr clamps to the command's length, so a command shorter than the prefix compares
        // unequal instead of throwing; "login xyz\r" becomes "login ********".
        if (cmd.substr(0, prefix.size()) == prefix) return std::string(prefix) + " ********";
    }
    return std::string(cmd);
}

}  // namespace

// Case-sensitive prefix match on the same table LoggableCommand masks with; a null command has no
// secret.
bool CommandCarriesSecret(const char* command) {
    if (!command) return false;
    std::string_view cmd(command);
    for (std::string_view prefix : kSecretPrefixes)
        if (cmd.substr(0, prefix.size()) == prefix) return true;
    return false;
}

StatusCode DeviceCommand(SOLQ5_Protocol* p, const char* command, char waitChar, uint32_t timeoutMs, char* reply,
                         uint32_t* replyLen, int32_t* elapsedMs) {
    uint32_t start = VSMilliseconds();
    if (elapsedMs) *elapsedMs = 0;
    // The capacity is taken before *replyLen is zeroed, since the same field carries the capacity
    // in and the copied length out.
    uint32_t capacity = replyLen ? *replyLen : 0;
    if (replyLen) *replyLen = 0;
    if (!p || !command) {
        if (reply && capacity > 0) reply[0] = 0;
        return ERR_ARGUMENT;
    }
    const char* tag = p->portName;
    if (!p->replyBuffer) {
        if (reply && capacity > 0) reply[0] = 0;
        return ERR_NO_MEMORY;
    }

    std::string_view cmd(command);
    // The login's "\n\r" (and other terminators) would match any reply that
    // holds a blank line: too short to tell an echo.
    const bool testEcho = PrintableCount(cmd) >= 3;
    StatusCode result = 1;
    uint32_t empty = 0;
    uint32_t received = 0;

    for (uint32_t attempt = 0; attempt < p->activeRetries; ++attempt) {
        // Dropping bytes left on the port keeps a late reply to an earlier attempt from being read
        // as this attempt's reply.
        VSPurge(p, 1);
        p->replyBuffer[0] = 0;
        received = 0;

        uint32_t written = 0;
        if (p->options.echoLevel >= 2) EchoHook(command);
        StatusCode r = VSWrite(p, command, static_cast<uint32_t>(cmd.size()), &written);
        if (r < 0) {
            LogPrint(p->log, LOG_DETAIL, tag, "DeviceCommand got unexpected response (%d) from VCommWrite", r);
            result = r;
            break;
        }
        r = VSWait(p, timeoutMs + p->options.extraWaitMs, waitChar);
        if (r < 0) {
            LogPrint(p->log, LOG_DETAIL, tag, "DeviceCommand got unexpected response (%d) from VCommWait", r);
            result = r;
            break;
        }
        uint32_t got = 0;
        // One byte is kept back so the NUL written after the clamp always fits.
        r = VSRead(p, p->replyBuffer, kReplyBufferSize - 1, &got);
        if (r < 0) {
            LogPrint(p->log, LOG_DETAIL, tag, "DeviceCommand got unexpected response (%d) from VCommRead", r);
            result = r;
            break;
        }
        if (got == 0) {
            ++empty;
            VSDelay(kEmptyAttemptPauseMs);
            result = ERR_NOTHING_RECEIVED;
            continue;
        }
        if (got > kReplyBufferSize - 1) got = kReplyBufferSize - 1;
        received = got;
        p->replyBuffer[got] = 0;
        if (p->options.echoLevel == 1 || p->options.echoLevel == 3) EchoHook(p->replyBuffer);

        std::string_view text(p->replyBuffer, got);
        if (testEcho && text.find(cmd) != std::string_view::npos) {
            LogPrint(p->log, LOG_ERROR, tag,
                     "DeviceCommand is hearing echoed commands -- device is broken? Relay active?");
            result = ERR_ECHO;
            break;
        }
        // Any '?' anywhere in the reply counts as a refusal, and a refusal is retried rather than
        // ending the loop.
        if (text.find("ERROR") != std::string_view::npos || text.find('?') != std::string_view::npos ||
            text.find("Unsupported") != std::string_view::npos) {
            result = ERR_REFUSED;
            continue;
        }
        result = 1;
        break;
    }

    int32_t elapsed = static_cast<int32_t>(VSMilliseconds() - start);
    if (elapsedMs) *elapsedMs = elapsed;
    // Only when every attempt read zero bytes; otherwise the last attempt's code stands. With
    // activeRetries 0 the loop never runs, empty equals 0, and the result is ERR_NO_ANSWER.
    if (empty == p->activeRetries) result = ERR_NO_ANSWER;
    if (result < 0) {
        if (reply && capacity > 0) reply[0] = 0;
        return result;
    }

    if (reply && capacity > 0) {
        // One byte of capacity goes to the NUL: 40 bytes received into a capacity of 32 copies 31
        // and logs 9 extra bytes.
        uint32_t n = received < capacity - 1 ? received : capacity - 1;
        std::memcpy(reply, p->replyBuffer, n);
        reply[n] = 0;
        if (replyLen) *replyLen = n;
        if (n < received) {
            LogPrint(p->log, LOG_DETAIL, tag, "DeviceCommand got %d more bytes than expected (%s)",
                     static_cast<int>(received - n), LoggableCommand(command).c_str());
        }
    }
    // Checked after the copy, so the caller still holds the "\r\r>" text when ERR_EMPTY_ANSWER
    // comes back.
    if (received >= 3 && p->replyBuffer[0] == '\r' && p->replyBuffer[1] == '\r' && p->replyBuffer[2] == '>') {
        LogPrint(p->log, LOG_DETAIL, tag, "DeviceCommand: device returned empty answer");
        return ERR_EMPTY_ANSWER;
    }
    // The count received in the last attempt, which can exceed the length copied into reply.
    return static_cast<StatusCode>(received);
}
