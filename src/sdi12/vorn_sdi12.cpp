#include "sdi12/vorn_sdi12.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "sdi12/vorn_sdi12_log.h"

namespace {

constexpr uint32_t kPrefixPauseMs = 175;
constexpr uint32_t kRecoveryPauseMs = 30;
constexpr uint32_t kRecoveryWaitMs = 500;
constexpr uint32_t kReadMax = kSDIReplySize - 1;

StatusCode WriteText(VornSerial* port, const char* text) {
    uint32_t written = 0;
    return VSWrite(port, text, static_cast<uint32_t>(std::strlen(text)), &written);
}

// Reads what the wait collected into link->reply and terminates it.
// Returns the VSRead code; *got holds the count (0 on failure).
StatusCode ReadReply(VornSDI12* link, uint32_t* got) {
    *got = 0;
    StatusCode rc = VSRead(link->port, link->reply, kReadMax, got);
    if (rc < 0 || *got > kReadMax) *got = 0;
    link->reply[*got] = 0;
    return rc;
}

// Drops the line ends that lead link->reply and returns what is left. A
// line's LF may trail its CR, so the next read can start with the tail of
// an earlier answer: line ends alone are nothing received.
uint32_t DropLeadingLineEnds(VornSDI12* link, uint32_t got) {
    uint32_t skip = 0;
    while (skip < got && (link->reply[skip] == '\r' || link->reply[skip] == '\n')) ++skip;
    if (skip == 0) return got;
    std::memmove(link->reply, link->reply + skip, got - skip + 1);  // the terminator too
    return got - skip;
}

}  // namespace

void SDINote(const VornSDI12* link, const char* format, ...) {
    if (!link || !link->log) return;
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    LogPrint(link->log, LOG_DETAIL, "VornSDI12", "%s", text);
}

VornSDI12::VornSDI12(VornLog* logIn, VornSerial* portIn) : log(logIn), port(portIn) {}

VornSDI12::~VornSDI12() {
    log = nullptr;
    port = nullptr;
}

StatusCode SDISendCommand(VornSDI12* link, const char* command, char* out, uint32_t* replyLen, int32_t* elapsedMs) {
    const uint32_t start = VSMilliseconds();
    StatusCode result = 1;
    uint32_t received = 0;

    if (!link || !link->port || !command) {
        result = ERR_ARGUMENT;
    } else {
        bool prefix = true;
        uint32_t attempt = 0;
        while (attempt < link->attempts) {
            if (prefix) {
                WriteText(link->port, "|");
                VSDelay(kPrefixPauseMs);
            }
            // Every attempt starts from an empty queue, also the one right
            // after a recovery: a late answer must not pass for this reply.
            VSPurge(link->port, 1);
            link->reply[0] = 0;

            StatusCode rc = WriteText(link->port, command);
            if (rc < 0) {
                SDINote(link, "SDISendCommand got unexpected response (%d) from VCommWrite", rc);
                result = rc;
                break;
            }
            SDINote(link, "SDISendCommand sent \"%s\"", command);

            rc = VSWait(link->port, link->timeoutMs, '\r');
            if (rc < 0) {
                SDINote(link, "SDISendCommand got unexpected response (%d) from VCommWait", rc);
                result = rc;
                break;
            }
            uint32_t got = 0;
            rc = ReadReply(link, &got);
            if (rc < 0) {
                SDINote(link, "SDISendCommand got unexpected response (%d) from VCommRead", rc);
                result = rc;
                break;
            }
            got = DropLeadingLineEnds(link, got);
            if (got > 0) {
                SDINote(link, "SDISendCommand recieved \"%s\"", link->reply);
                received = got;
                result = 1;
                break;
            }

            if (attempt == 1) result = ERR_NOTHING_RECEIVED;
            for (int i = 0; i < 3; ++i) {
                WriteText(link->port, "|");
                VSDelay(kRecoveryPauseMs);
            }
            VSPurge(link->port, 1);
            link->reply[0] = 0;
            WriteText(link->port, "?!");
            VSWait(link->port, kRecoveryWaitMs, '\r');
            ReadReply(link, &got);
            if (got == 0) {
                result = ERR_NO_ANSWER;
                break;
            }
            // With a single attempt the recovery answer stands as the reply.
            received = got;
            prefix = !prefix;
            ++attempt;
        }
    }

    if (elapsedMs) *elapsedMs = static_cast<int32_t>(VSMilliseconds() - start);

    if (result < 0) {
        if (out && replyLen && *replyLen) std::memset(out, 0, *replyLen);
        if (replyLen) *replyLen = 0;
        return result;
    }
    if (!out || !replyLen || *replyLen == 0) return static_cast<StatusCode>(received);

    const uint32_t capacity = *replyLen;
    uint32_t copied = received < capacity - 1 ? received : capacity - 1;
    std::memcpy(out, link->reply, copied);
    std::memset(out + copied, 0, capacity - copied);
    *replyLen = copied;
    if (copied < received)
        SDINote(link, "DeviceCommand got %d more bytes than expected (%s)", static_cast<int>(received - copied),
                command);
    return static_cast<StatusCode>(received);
}
