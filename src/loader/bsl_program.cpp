#include <cstring>

#include "loader/vorn_bsl.h"

namespace {

const char kTag[] = "VornBSL";

bool InLoaderWindow(uint32_t address) { return address >= kLoaderWindowStart && address <= 0xFFFF; }

uint8_t Progress(VornBSLHost* host, uint32_t total, uint32_t done, uint32_t phase, char kind) {
    if (host->progress == nullptr) return 1;
    return host->progress(host->progressContext, total, done, phase, kind);
}

// One numeric command with the retry rule: up to tries attempts, 175 ms
// after every attempt that did not succeed.
StatusCode NumericWithRetry(VornBSLHost* host, char letter, const uint32_t* values, uint32_t count, char wait,
                            char address20) {
    StatusCode r = ERR_NOTHING_RECEIVED;
    char reply[kBSLReplyMax + 1];
    for (uint32_t i = 0; i < host->tries; ++i) {
        r = BSLCommand(host, letter, values, count, wait, reply, nullptr, address20);
        if (r > 0) break;
        VSDelay(175);
    }
    return r;
}

// A failed block is written again from its start: the loader may have
// taken part of it, so its address goes out before each repeat.
StatusCode SendBlock(VornBSLHost* host, const char* digits, uint32_t length, uint32_t address, char address20) {
    StatusCode r = ERR_NOTHING_RECEIVED;
    char reply[kBSLReplyMax + 1];
    for (uint32_t i = 0; i < host->tries; ++i) {
        r = BSLCommand(host, 'W', digits, length, '\r', reply, nullptr);
        if (r > 0) break;
        VSDelay(175);
        if (i + 1 < host->tries) {
            const StatusCode a = BSLSendAddress(host, address, address20);
            if (a < 0) return a;
        }
    }
    return r;
}

// Every section header is "@" and five hex digits; with 16-bit addresses the
// leading one must be 0, since dropping it would send the section to
// another address. Checked before anything is sent.
bool HeadersFit(const char* text, uint32_t length, char address20) {
    for (const char* p = static_cast<const char*>(std::memchr(text, '@', length)); p != nullptr;) {
        const uint32_t pos = uint32_t(p - text);
        if (length - pos < 6) return false;
        for (int i = 1; i <= 5; ++i) {
            if (!IsHexDigit(p[i])) return false;
        }
        if (!address20 && p[1] != '0') return false;
        p = static_cast<const char*>(std::memchr(p + 1, '@', length - pos - 1));
    }
    return true;
}

int32_t ElapsedMs(uint32_t start) { return int32_t(VSMilliseconds() - start); }

}  // namespace

StatusCode BSLEraseINFO(VornBSLHost* host, uint32_t address, uint32_t count, uint32_t step, char address20) {
    const uint32_t start = VSMilliseconds();
    // Nothing to erase is a caller's fault; it must not read as erased.
    if (count == 0) return ERR_VALUE;
    StatusCode r = ERR_NOTHING_RECEIVED;
    const uint32_t first = address;
    for (uint32_t i = 0; i < count; ++i) {
        r = NumericWithRetry(host, 'X', &address, 1, '\r', address20);
        address += step;
        if (r < 0) break;
    }
    if (r < 0) {
        LogPrint(host->log, LOG_ERROR, kTag, "BSLEraseINFO failed with error %d (%ld ms)", r, long(ElapsedMs(start)));
    } else {
        LogPrint(host->log, LOG_MILESTONE, kTag, "BSLEraseINFO successful: %d segments @ %X (%ld ms)", int(count),
                 first + count * step, long(ElapsedMs(start)));
    }
    return r;
}

StatusCode BSLEraseFlash(VornBSLHost* host, uint32_t from, uint32_t to, char address20) {
    const uint32_t start = VSMilliseconds();
    if (InLoaderWindow(from)) return ERR_VALUE;
    if (from >= to) return ERR_VALUE;
    const uint32_t total = (to - from) / kBSLSegment;
    StatusCode r = ERR_NOTHING_RECEIVED;
    uint32_t counted = 0;
    for (uint32_t address = from; address < to;) {
        if (host->reportProgress) {
            if (counted++ % 10 == 0 && !Progress(host, total, (address - from) / kBSLSegment, 1, 'X')) {
                r = ERR_CANCELLED;
                break;
            }
        }
        r = NumericWithRetry(host, 'X', &address, 1, '\r', address20);
        if (r < 0) break;
        address += kBSLSegment;
        // The loader's own window is never erased by the host.
        if (InLoaderWindow(address)) address = 0x10000;
    }
    if (host->reportProgress) Progress(host, total, total, 2, 'X');
    const long seconds = long(ElapsedMs(start) / 1000);
    if (r < 0) {
        LogPrint(host->log, LOG_ERROR, kTag, "BSLEraseFlash failed with error %d (%ld s)", r, seconds);
    } else {
        LogPrint(host->log, LOG_MILESTONE, kTag, "BSLEraseFlash successful: segment %X to %X (%ld s)", from, to,
                 seconds);
    }
    return r;
}

StatusCode BSLSendFirmware(VornBSLHost* host, char address20) {
    const uint32_t start = VSMilliseconds();
    if (host->imageText == nullptr) return ERR_ARGUMENT;
    if (host->imageText[0] != '@') return ERR_VALUE;
    if (host->blockBuffer == nullptr) return ERR_NO_MEMORY;
    const char* text = host->imageText;
    const uint32_t length = host->imageLength;
    if (!HeadersFit(text, length, address20)) {
        LogPrint(host->log, LOG_ERROR, kTag, "BSLSendFirmware failed with error %d (%d s)", ERR_VALUE, 0);
        return ERR_VALUE;
    }
    StatusCode result = 1;
    uint32_t blockLength = 0;
    uint32_t address = 0;
    uint32_t pos = 0;
    // The flash writes words and ignores address bit 0, so a section that
    // the file starts on an odd address goes out from the even address below
    // it: an 0xFF byte first (it programs nothing), then the section's bytes
    // paired into words anew, an 0xFF byte closing the last word.
    bool odd = false;
    bool oddData = false;  // the odd section holds digits
    char group[4];
    uint32_t grouped = 0;
    char low[2] = {'F', 'F'};
    bool haveLow = false;
    auto addWord = [&](const char* high, const char* lowByte) {
        char* b = host->blockBuffer + blockLength;
        b[0] = high[0];
        b[1] = high[1];
        b[2] = lowByte[0];
        b[3] = lowByte[1];
        blockLength += 4;
        if (blockLength == kBSLMaxPayload) {
            result = SendBlock(host, host->blockBuffer, blockLength, address, address20);
            address += kBSLMaxPayload / 2;
            blockLength = 0;
        }
    };
    auto addByte = [&](const char* byte) {
        if (!haveLow) {
            low[0] = byte[0];
            low[1] = byte[1];
            haveLow = true;
            return;
        }
        haveLow = false;
        addWord(byte, low);
    };
    auto endOddSection = [&]() {
        if (!odd) return;
        odd = false;
        if (grouped > 0) {
            for (; grouped < 4; ++grouped) group[grouped] = 'F';
            addByte(group + 2);
            if (result >= 0) addByte(group);
        }
        grouped = 0;
        if (haveLow && oddData && result >= 0) addWord("FF", low);
        haveLow = false;
        oddData = false;
    };
    while (pos < length && result >= 0) {
        if (host->reportProgress && pos % 512 == 0 && !Progress(host, length, pos, 1, 'W')) {
            result = ERR_CANCELLED;
            break;
        }
        if (text[pos] == '@') {
            endOddSection();
            if (result < 0) break;
            if (blockLength > 0) {
                result = SendBlock(host, host->blockBuffer, blockLength, address, address20);
                if (result < 0) break;
            }
            if (length - pos < 6) {
                result = ERR_VALUE;
                break;
            }
            uint32_t parsed = 0;
            for (uint32_t i = address20 ? 1 : 2; i <= 5; ++i) {
                const char c = text[pos + i];
                if (!IsHexDigit(c)) {
                    result = ERR_VALUE;
                    break;
                }
                parsed = (parsed << 4) | HexValue(c);
            }
            if (result < 0) break;
            odd = (parsed & 1) != 0;
            address = parsed & ~uint32_t(1);
            pos += 6;
            result = BSLSendAddress(host, address, address20);
            blockLength = 0;
            haveLow = odd;  // the leading 0xFF byte
            low[0] = low[1] = 'F';
        } else if (odd) {
            // A held word is its high byte, then its low byte, the lower address.
            oddData = true;
            group[grouped++] = text[pos++];
            if (grouped == 4) {
                grouped = 0;
                addByte(group + 2);
                if (result >= 0) addByte(group);
            }
        } else {
            host->blockBuffer[blockLength++] = text[pos++];
            if (blockLength == kBSLMaxPayload) {
                result = SendBlock(host, host->blockBuffer, blockLength, address, address20);
                address += kBSLMaxPayload / 2;
                blockLength = 0;
            }
        }
    }
    if (result > 0) endOddSection();
    if (blockLength > 0 && result > 0) result = SendBlock(host, host->blockBuffer, blockLength, address, address20);
    if (host->reportProgress) Progress(host, length, length, 2, 'W');
    const int seconds = int(ElapsedMs(start) / 1000);
    if (result < 0) {
        LogPrint(host->log, LOG_ERROR, kTag, "BSLSendFirmware failed with error %d (%d s)", result, seconds);
    } else {
        LogPrint(host->log, LOG_MILESTONE, kTag, "BSLSendFirmware successful (%d s)", seconds);
    }
    return result;
}

StatusCode BSLSendVectors(VornBSLHost* host) {
    VSDelay(50);
    StatusCode r = NumericWithRetry(host, 'V', host->vectors, kVectorCount, '+', 0);
    if (host->digitalSensorBuild && r < 0) {
        // The sensor restarts before its acknowledgement gets through the relay.
        LogPrint(host->log, LOG_ERROR, kTag, "BSLSendVectors with digital sensor didn't hear ACK");
        r = 0;
    }
    if (r < 0) {
        LogPrint(host->log, LOG_ERROR, kTag, "BSLSendVectors failed with error %d", r);
    } else {
        LogPrint(host->log, LOG_MILESTONE, kTag, "BSLSendVectors successful");
    }
    return r;
}
