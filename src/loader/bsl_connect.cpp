/*
 * Brings the instrument's loader up over a serial port and connects the host to it. BSLConnect
 * opens the port at 9600, then repeats BSLInvocation: its first phase asks the firmware with
 * "boot" and the guard word, and its second, at the loader's rate, expects '$' for CR and '#' for
 * "P". When that fails, BSLCheck tells a loader that is already active or left waiting apart from
 * no answer at all. Once connected, a 'g' command must return the loader's version. BSLHandOff,
 * BSLAttach and BSLHandBack work instead on a port lent by the caller, and all of these functions
 * share the host's tries count and attached flag.
 */
#include <cstring>

#include "loader/vorn_bsl.h"

namespace {

const char kTag[] = "VornBSL";

// The instrument firmware starts its loader only for this word. It is a
// setting with a built-in default; it never goes to the log.
char gGuardWord[5] = {'K', 'R', 'V', 'Q', '\0'};

constexpr uint32_t kBareReplyMax = 31;  // replies to "boot", CR and "P"

// Zero tries, or more than five, fall back to three: 0 gives 3 and 7 gives 3, while 4 stays 4.
uint32_t ClampTries(uint32_t tries) { return (tries == 0 || tries > 5) ? 3 : tries; }

StatusCode WriteText(VornBSLHost* host, const char* text) {
    uint32_t written = 0;
    // Returns the link's status; the count actually written is discarded.
    return VSWrite(host, text, uint32_t(std::strlen(text)), &written);
}

// Reads a bare reply into a 32-byte buffer. Its result is the serial link's.
StatusCode ReadBare(VornBSLHost* host, char (&reply)[kBareReplyMax + 1]) {
    uint32_t got = 0;
    // Zeroing first keeps the reply a string however few bytes arrive, so a silent read leaves
    // reply[0] as NUL, which callers treat as silence.
    std::memset(reply, 0, sizeof reply);
    StatusCode r = VSRead(host, reply, kBareReplyMax, &got);
    if (r < 0) return r;
    reply[got < kBareReplyMax ? got : kBareReplyMax] = '\0';
    // On success the result is the byte count, zero when nothing arrived; callers test it only for
    // negative values.
    return StatusCode(got);
}

// Second phase of the invocation: at the loader's rate, CR must bring '$'
// and "P" then '#'. Returns 1, -110, -112 or the serial link's code, and
// the attempt it ended in.
StatusCode ConnectWaitingLoader(VornBSLHost* host, uint32_t loaderBaud, uint32_t* attempt) {
    // The host changes rate only when the loader's rate differs from 9600. AskFirmware switches
    // back to 9600 before each of its own attempts.
    if (loaderBaud != 9600) VSHostBaud(host, loaderBaud);
    StatusCode code = ERR_NOTHING_RECEIVED;
    char reply[kBareReplyMax + 1];
    for (uint32_t i = 1; i <= host->tries; ++i) {
        *attempt = i;
        StatusCode r = WriteText(host, "\r");
        if (r < 0) return r;
        VSDelay(100);
        r = ReadBare(host, reply);
        if (r < 0) return r;
        // The prompt must be the very first byte. Any other reply, silence included, moves to the
        // next attempt with ERR_NO_LOADER and no extra pause.
        if (reply[0] != '$') {
            code = ERR_NO_LOADER;
            continue;
        }
        // The purge drops whatever followed the '$', so the next read sees only the answer to "P".
        VSPurge(host, 1);
        r = WriteText(host, "P");
        if (r < 0) return r;
        VSDelay(100);
        r = ReadBare(host, reply);
        if (r < 0) return r;
        // Unlike the '$', the '#' may stand anywhere in the reply.
        if (std::strchr(reply, '#') != nullptr) return 1;
        code = ERR_LOADER_CONNECT;
        VSDelay(175);
    }
    // With tries 0 the loop never runs, and ERR_NOTHING_RECEIVED comes back.
    return code;
}

// Example: "+ 12\r" skips the blank, reads 12 and stops at the CR, and "++5" gives 5. Both "+x"
// and "12" fail, and anything after the digits is ignored.
bool ReadVersion(const char* reply, uint32_t* version) {
    // "+%d+": a plus, optional blanks, then the decimal version.
    if (reply[0] != '+') return false;
    const char* p = reply + 1;
    while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') ++p;
    if (*p == '+') ++p;
    if (*p < '0' || *p > '9') return false;
    uint64_t v = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        v = v * 10 + uint64_t(*p - '0');
        if (v > 0x7FFFFFFF) return false;  // must not read as an error code
    }
    *version = uint32_t(v);
    return true;
}

}  // namespace

// Accepts exactly four capitals A to Z. Input such as "AB1D", or a five-letter word, returns
// ERR_VALUE and keeps the current word. The five-byte copy carries the word's NUL with it.
StatusCode BSLSetGuardWord(const char* word) {
    if (word == nullptr || std::strlen(word) != 4) return ERR_VALUE;
    for (int i = 0; i < 4; ++i) {
        if (word[i] < 'A' || word[i] > 'Z') return ERR_VALUE;
    }
    std::memcpy(gGuardWord, word, 5);
    return 1;
}

// Points at the one shared word, so it reflects any later BSLSetGuardWord.
const char* BSLGuardWord() { return gGuardWord; }

namespace {

// First phase of the invocation, at 9600: "boot" and the guard word. Sets
// *ended when a serial error ends the whole invocation, *ranOut when every
// attempt was used up.
StatusCode AskFirmware(VornBSLHost* host, uint32_t loaderBaud, uint32_t* attempt, bool* ended, bool* ranOut) {
    StatusCode code = 1;
    char reply[kBareReplyMax + 1];
    // The request is "boot ", then the four guard letters and a CR: eleven characters in a
    // twelve-byte buffer.
    char request[12] = "boot ";
    std::memcpy(request + 5, gGuardWord, 4);
    request[9] = '\r';
    request[10] = '\0';
    *ended = false;
    *ranOut = true;
    for (uint32_t i = 1; i <= host->tries; ++i) {
        *attempt = i;
        // Each attempt starts with an empty input queue and an empty reply, so an earlier answer
        // cannot be matched again.
        VSPurge(host, 1);
        std::memset(reply, 0, sizeof reply);
        // Undoes a rate left by the loader phase of an earlier invocation, since this phase runs
        // at 9600.
        if (loaderBaud != 9600) VSHostBaud(host, 9600);
        StatusCode r = WriteText(host, request);
        if (r >= 0) {
            VSDelay(750);
            r = ReadBare(host, reply);
        }
        if (r < 0) {
            *ended = true;
            return r;
        }
        // The tests run in this order, so "ERROR" wins over a '?' or an "OK" in the same reply. An
        // ERROR reply or silence retries after 175 ms; every other outcome ends the loop.
        if (std::strstr(reply, "ERROR") != nullptr) {
            code = ERR_LOADER_CONNECT;
            VSDelay(175);
            continue;
        }
        if (std::strstr(reply, "VornBSL MISSING") != nullptr) {
            code = ERR_NO_LOADER;
        } else if (std::strchr(reply, '?') != nullptr) {
            code = ERR_LOADER_ACTIVE;
        } else if (reply[0] == '\0') {
            code = ERR_NO_LOADER;
            VSDelay(175);
            continue;
        } else if (std::strstr(reply, "OK") != nullptr || std::strstr(reply, "$$") != nullptr) {
            code = 1;
        }
        // Anything else keeps the code it has: a garbled first answer still
        // tries the loader's prompt.
        *ranOut = false;
        break;
    }
    return code;
}

}  // namespace

StatusCode BSLInvocation(VornBSLHost* host, uint32_t loaderBaud) {
    uint32_t attempt = 0;
    bool ended = false;
    bool ranOut = true;
    // When a serial error ended the first phase, that error is kept as the result and the loader
    // phase is skipped.
    StatusCode code = AskFirmware(host, loaderBaud, &attempt, &ended, &ranOut);
    if (!ended) {
        if (code > 0 && ranOut) code = ERR_NOTHING_RECEIVED;  // only with tries 0
        if (code > 0) code = ConnectWaitingLoader(host, loaderBaud, &attempt);
    }
    if (code > 0) {
        LogPrint(host->log, LOG_MILESTONE, kTag, "BSLInvocation successful (%d tries)", int(attempt));
        return code;
    }
    // A loader that already answered '?' counts as success and returns 1 without the loader phase.
    if (code == ERR_LOADER_ACTIVE) {
        LogPrint(host->log, LOG_MILESTONE, kTag, "BSLInvocation found the VornBSL already active");
        return 1;
    }
    LogPrint(host->log, LOG_ERROR, kTag, "BSLInvocation failed with error %d", code);
    return code;
}

StatusCode BSLCheck(VornBSLHost* host, const char* portName, uint32_t baud) {
    // With the port already open only the rate changes, so BSLConnect can call this mid-session to
    // probe at the loader's rate.
    if (host->attached) {
        VSHostBaud(host, baud);
    } else {
        StatusCode r = VSOpen(host, portName, baud);
        if (r < 0) {
            LogPrint(host->log, LOG_ERROR, kTag, "BSLCheck received error while opening serial port (%d)", r);
            return r;
        }
        host->attached = 1;
    }
    // The one-second pause and the purge drop anything left from earlier traffic before the CR
    // probe.
    VSDelay(1000);
    VSPurge(host, 1);
    char reply[kBareReplyMax + 1];
    std::memset(reply, 0, sizeof reply);
    StatusCode r = WriteText(host, "\r");
    if (r < 0) return r;
    VSDelay(200);
    r = ReadBare(host, reply);
    if (r < 0) return r;
    // '?' is tested before '$', so a reply holding both reports an active loader. All three
    // outcomes are status codes, not 1.
    if (std::strchr(reply, '?') != nullptr) {
        LogPrint(host->log, LOG_MILESTONE, kTag, "BSLCheck found the VornBSL already active");
        return ERR_LOADER_ACTIVE;
    }
    if (std::strchr(reply, '$') != nullptr) {
        LogPrint(host->log, LOG_MILESTONE, kTag, "BSLCheck found the VornBSL waiting for a connection");
        return ERR_LOADER_WAITING;
    }
    LogPrint(host->log, LOG_DETAIL, kTag, "BSLCheck didn't get a response from the VornBSL");
    return ERR_NO_ANSWER;
}

StatusCode BSLConnect(VornBSLHost* host, const char* portName, uint32_t loaderBaud, char reportProgress,
                      uint32_t tries) {
    // An empty or missing port name is refused before anything is opened.
    if (portName == nullptr || portName[0] == '\0') return ERR_ARGUMENT;
    host->reportProgress = reportProgress ? 1 : 0;
    // No attempt at all would report a connection without any traffic.
    host->tries = ClampTries(tries);

    // The port opens at 9600, the rate of the invocation's first phase.
    StatusCode r = VSOpen(host, portName, 9600);
    if (r < 0) {
        LogPrint(host->log, LOG_ERROR, kTag, "BSLConnect received error while opening serial port (%d)", r);
        BSLDisconnect(host);  // a port opened but not configured stays locked otherwise
        return r;
    }
    host->attached = 1;
    VSDelay(1000);

    StatusCode result = 1;
    bool versionRead = false;
    char reply[kBSLReplyMax + 1];
    // Each pass invokes the loader and then asks for its version with 'g'. A serial failure or an
    // unusable check ends the loop; an error reply or a failed 'g' leads to another pass.
    for (uint32_t i = 0; i < host->tries; ++i) {
        StatusCode inv = BSLInvocation(host, loaderBaud);
        if (inv < 0) {
            result = inv;
            // Because the port is attached, BSLCheck only switches to the loader's rate and probes
            // with CR.
            const StatusCode check = BSLCheck(host, portName, loaderBaud);
            if (check == ERR_LOADER_WAITING) {
                // A loader left waiting by a cut update (a power cycle) must
                // still be reachable, or the instrument cannot be recovered.
                uint32_t attempt = 0;
                result = ConnectWaitingLoader(host, loaderBaud, &attempt);
                if (result < 0) {
                    LogPrint(host->log, LOG_ERROR, kTag, "BSLInvocation failed with error %d", result);
                    break;
                }
                LogPrint(host->log, LOG_MILESTONE, kTag, "BSLInvocation successful (%d tries)", int(attempt));
            } else if (check == ERR_LOADER_ACTIVE) {
                // An active loader needs no connection phase, so the version request follows
                // directly.
                result = 1;
            } else {
                break;
            }
        }
        r = BSLCommand(host, 'g', nullptr, 0, '\r', reply, nullptr);
        if (r < 0 || std::strstr(reply, "ERROR") != nullptr) {
            // An "ERROR" reply maps to ERR_LOADER_CONNECT even when the command itself returned a
            // positive count.
            result = std::strstr(reply, "ERROR") != nullptr ? ERR_LOADER_CONNECT : r;
            VSDelay(175);
            continue;
        }
        uint32_t version = 0;
        if (ReadVersion(reply, &version)) {
            host->loaderVersion = version;
            // The version itself becomes the positive result: a reply "+12" returns 12.
            result = StatusCode(version);
            versionRead = true;
            break;
        }
    }

    // On failure the port is closed again, so the next BSLConnect starts from a fresh open.
    if (result < 0) {
        BSLDisconnect(host);
        LogPrint(host->log, LOG_ERROR, kTag, "BSLConnect failed to connect to device (error %d)", result);
    } else {
        // When no version was read, the log shows version 0 while the result stays positive.
        LogPrint(host->log, LOG_MILESTONE, kTag, "BSLConnect connected to device running VornBSL version %d",
                 versionRead ? int(host->loaderVersion) : 0);
    }
    return result;
}

StatusCode BSLDisconnect(VornBSLHost* host) {
    // Also a port left open by a failed configure: it would stay locked for
    // the next update.
    if (!host->attached && host->handle == kClosedPort) return 0;
    // Reached when the host is attached or a handle remains. attached is cleared whatever VSClose
    // returns, and its result is passed back after a 100 ms pause.
    const StatusCode r = VSClose(host);
    host->attached = 0;
    VSDelay(100);
    return r;
}

StatusCode BSLHandOff(VornBSLHost* host, PortHandle handle, char* readBuffer, const char* portName, char reportProgress,
                      uint32_t tries) {
    if (readBuffer == nullptr || portName == nullptr) {
        LogPrint(host->log, LOG_ERROR, kTag, "BSLHandOff called with some NULL parameters");
        return ERR_VALUE;
    }
    // Takes over a port the caller already opened. Nothing is opened here: the rate is taken to be
    // 9600, and the caller's read buffer is used in place.
    host->handle = handle;
    host->baud = 9600;
    host->gReadBuffer = readBuffer;
    host->ownsBuffer = 0;  // lent: closing must never free it
    host->replyComplete = 0;
    host->reportProgress = reportProgress ? 1 : 0;
    host->tries = ClampTries(tries);
    std::memset(host->portName, 0, sizeof host->portName);
    std::strncpy(host->portName, portName, kPortNameMax);
    host->attached = 1;
    return 1;
}

// Connects to the loader on a handed-off port at its current rate. A reply holding "?\r" means the
// loader is already active and counts as success; otherwise "P" must bring '#' as the first byte.
// Serial errors end the loop at once, and other failures retry after 175 ms.
StatusCode BSLAttach(VornBSLHost* host) {
    StatusCode code = ERR_NOTHING_RECEIVED;
    uint32_t attempt = 0;
    char reply[kBareReplyMax + 1];
    for (uint32_t i = 1; i <= host->tries; ++i) {
        attempt = i;
        VSPurge(host, 1);
        StatusCode r = WriteText(host, "\r");
        if (r >= 0) {
            VSDelay(200);
            r = ReadBare(host, reply);
        }
        if (r < 0) {
            code = r;
            break;
        }
        if (std::strstr(reply, "?\r") != nullptr) {
            code = ERR_LOADER_ACTIVE;
            break;
        }
        VSPurge(host, 1);
        r = WriteText(host, "P");
        if (r >= 0) {
            VSDelay(175);
            r = ReadBare(host, reply);
        }
        if (r < 0) {
            code = r;
            break;
        }
        if (reply[0] == '#') {
            code = 1;
            break;
        }
        code = ERR_LOADER_CONNECT;
        VSDelay(175);
    }
    if (code > 0) {
        LogPrint(host->log, LOG_MILESTONE, kTag, "BSLAttach successful (%d tries)", int(attempt));
        return code;
    }
    if (code == ERR_LOADER_ACTIVE) {
        LogPrint(host->log, LOG_MILESTONE, kTag, "BSLAttach found the VornBSL already active");
        return 1;
    }
    LogPrint(host->log, LOG_ERROR, kTag, "BSLAttach failed with error %d", code);
    return code;
}

StatusCode BSLHandBack(VornBSLHost* host) {
    // Only forgets the caller's port and buffer; nothing is closed. BSLDisconnect, the
    // destructor's included, then returns 0, because attached is clear and the handle is
    // kClosedPort.
    host->handle = kClosedPort;
    host->gReadBuffer = nullptr;
    host->attached = 0;
    return 1;
}
