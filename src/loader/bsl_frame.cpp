/*
 * Builds the loader's command frames and exchanges them over the serial link. A frame is the
 * command letter, a payload, '.', a four-digit hex checksum over the letter and payload, and a CR.
 * Text commands pass their payload as given, while numeric commands format each value as four or
 * five hex digits straight into the host's command buffer. Exchange then purges, writes, waits for
 * a given character and classifies the reply by its leading '+', '-' or '?'. BSLSendAddress wraps
 * the '@' command with the host's retry count.
 */
#include <cstdio>
#include <cstring>

#include "loader/vorn_bsl.h"

namespace {

const char kTag[] = "VornBSL";
const char kHexDigits[] = "0123456789ABCDEF";

// Writes exactly digits characters, most significant first, with no NUL, and drops higher bits:
// 0x2A with 4 digits gives "002A", and 0x12400 gives "2400".
void PutHex(char* dst, uint32_t value, int digits) {
    for (int i = digits - 1; i >= 0; --i) {
        dst[i] = kHexDigits[value & 0xF];
        value >>= 4;
    }
}

}  // namespace

// Example: 'g' with no payload gives 46 + 103 = 149 = 0x95, so the frame is "g.0095\r". Bytes
// above 0x7F count as negative and the unsigned sum wraps. The modulus keeps the result at most
// 0xFFFE, within four hex digits.
uint32_t BSLChecksum(char letter, const char* payload, uint32_t length) {
    // 46 is the "." that closes the payload; each byte counts as signed.
    uint32_t sum = 46u + uint32_t(int32_t(static_cast<signed char>(letter)));
    for (uint32_t i = 0; i < length; ++i) sum += uint32_t(int32_t(static_cast<signed char>(payload[i])));
    return sum % 65535u;
}

int32_t BSLBuildFrame(char* buf, uint32_t size, char letter, const char* payload, uint32_t length) {
    if (buf == nullptr || (payload == nullptr && length > 0)) return ERR_ARGUMENT;
    if (length > kBSLMaxPayload) return ERR_VALUE;
    // Seven bytes of framing surround the payload: the letter, '.', four checksum digits and the
    // CR. Nothing is NUL-terminated, so the return value is the length to send.
    const uint32_t frameLength = 1 + length + 1 + 4 + 1;
    if (frameLength > size) return ERR_VALUE;
    buf[0] = letter;
    if (length > 0) std::memcpy(buf + 1, payload, length);
    buf[1 + length] = '.';
    PutHex(buf + 2 + length, BSLChecksum(letter, payload, length), 4);
    buf[6 + length] = '\r';
    return int32_t(frameLength);
}

namespace {

// Sends a built frame and classifies the reply (steps 4 to 10 of a command).
StatusCode Exchange(VornBSLHost* host, const char* frame, uint32_t frameLength, char waitChar, char* reply,
                    int32_t* elapsedMs) {
    const uint32_t start = VSMilliseconds();
    // The purge keeps bytes left from earlier traffic out of this reply.
    VSPurge(host, 1);
    StatusCode code = 0;
    uint32_t got = 0;
    uint32_t written = 0;
    StatusCode r = VSWrite(host, frame, frameLength, &written);
    if (r < 0) {
        LogPrint(host->log, LOG_ERROR, kTag, "BSLCommand got unexpected response (%d) from VCommWrite", r);
        code = r;
    } else {
        r = VSWait(host, 1000, waitChar);
        if (r < 0) {
            LogPrint(host->log, LOG_ERROR, kTag, "BSLCommand got unexpected response (%d) from VCommWait", r);
            code = r;
        } else {
            r = VSRead(host, reply, kBSLReplyMax, &got);
            if (r < 0) {
                LogPrint(host->log, LOG_ERROR, kTag, "BSLCommand got unexpected response (%d) from VCommRead", r);
                code = r;
                got = 0;
            }
        }
    }
    // reply must hold kBSLReplyMax + 1 bytes; the read is capped there and terminated.
    if (got > kBSLReplyMax) got = kBSLReplyMax;
    reply[got] = '\0';
    // Every serial failure leaves got at 0, so callers see ERR_NO_ANSWER and the specific code
    // reaches only the log.
    if (got == 0) code = ERR_NO_ANSWER;
    if (elapsedMs != nullptr) *elapsedMs = int32_t(VSMilliseconds() - start);

    // A '+' in the first or second byte means the command was acknowledged, and the byte count is
    // returned: "+12\r" gives 4. A leading '-' or '?' gives ERR_FAILED.
    if (got >= 1 && reply[0] == '+') return StatusCode(got);
    if (got >= 2 && reply[1] == '+') return StatusCode(got);
    if (got >= 1 && (reply[0] == '-' || reply[0] == '?')) return ERR_FAILED;
    return code < 0 ? code : ERR_FAILED;
}

}  // namespace

StatusCode BSLCommand(VornBSLHost* host, char letter, const char* payload, uint32_t length, char waitChar, char* reply,
                      int32_t* elapsedMs) {
    if (host == nullptr || !host->attached) return ERR_NO_ANSWER;
    // Only 'g' may go without a payload, and a null payload then counts as length 0.
    if (reply == nullptr || (payload == nullptr && letter != 'g')) return ERR_ARGUMENT;
    if (payload == nullptr) length = 0;
    if (length > kBSLMaxPayload) return ERR_VALUE;
    // The buffer comes from the host's constructor and is null when that allocation failed.
    if (host->commandBuffer == nullptr) return ERR_NO_MEMORY;
    const int32_t n = BSLBuildFrame(host->commandBuffer, kBSLBufferSize, letter, payload, length);
    if (n < 0) return n;
    return Exchange(host, host->commandBuffer, uint32_t(n), waitChar, reply, elapsedMs);
}

StatusCode BSLCommand(VornBSLHost* host, char letter, const uint32_t* values, uint32_t count, char waitChar,
                      char* reply, int32_t* elapsedMs, char address20) {
    if (host == nullptr || !host->attached) return ERR_NO_ANSWER;
    if (count > kBSLMaxValues) return ERR_VALUE;
    if (reply == nullptr || (values == nullptr && count > 0)) return ERR_ARGUMENT;
    if (host->commandBuffer == nullptr) return ERR_NO_MEMORY;
    // Example: 'X' with the single value 0xFC00 and 16-bit addresses gives the payload "FC00" and
    // an 11-byte frame.
    const int digits = address20 ? 5 : 4;
    const uint32_t maxValue = address20 ? 0xFFFFFu : 0xFFFFu;
    // The payload is formatted in place after the letter, so its length is
    // checked against the buffer before anything is written.
    const uint32_t length = count * uint32_t(digits);
    if (1 + length + 6 > kBSLBufferSize) return ERR_VALUE;
    char* payload = host->commandBuffer + 1;
    for (uint32_t i = 0; i < count; ++i) {
        // A value wider than its field would shift every later digit.
        if (values[i] > maxValue) return ERR_VALUE;
        PutHex(payload + i * uint32_t(digits), values[i], digits);
    }
    // The letter is placed only after every value has passed its range check. The checksum reads
    // the digits already in the buffer.
    host->commandBuffer[0] = letter;
    host->commandBuffer[1 + length] = '.';
    PutHex(host->commandBuffer + 2 + length, BSLChecksum(letter, payload, length), 4);
    host->commandBuffer[6 + length] = '\r';
    return Exchange(host, host->commandBuffer, 7 + length, waitChar, reply, elapsedMs);
}

StatusCode BSLSendAddress(VornBSLHost* host, uint32_t address, char address20) {
    if (host == nullptr) return ERR_ARGUMENT;
    StatusCode r = ERR_NOTHING_RECEIVED;
    // Four digits of a wider address would point somewhere else entirely
    // (0x12400 as "1240" lands in information memory).
    if (address > (address20 ? 0xFFFFFu : 0xFFFFu)) {
        r = ERR_VALUE;
    } else {
        char payload[6];
        const uint32_t length = address20 ? 5 : 4;
        PutHex(payload, address, int(length));
        char reply[kBSLReplyMax + 1];
        // Each try resends the whole frame, with 175 ms after every failed try. With tries 0 the
        // result stays ERR_NOTHING_RECEIVED.
        for (uint32_t i = 0; i < host->tries; ++i) {
            r = BSLCommand(host, '@', payload, length, '\r', reply, nullptr);
            if (r > 0) break;
            VSDelay(175);
        }
    }
    if (r < 0) {
        LogPrint(host->log, LOG_ERROR, kTag, "BSLSendAddress (%05X) failed with error %d", address, r);
    } else {
        LogPrint(host->log, LOG_MILESTONE, kTag, "BSLSendAddress (%05X) successful", address);
    }
    return r;
}
