/*
 * Handles the loggers' radios and the query and login steps before a session. SendWake paces
 * carriage returns to wake a logger, QueryCommand asks who is listening, and CheckDeviceName and
 * LoginCommand vet a name and log in. Radio values reach the hardware two ways. ModuleDialogue
 * speaks AT commands straight to the radio module; it serves Qm7Config, MSRadioCommand over a
 * radio link, and an old Qr5 through its terminal pass-through. On new firmware MSRadioCommand
 * uses the logger's own get and set commands, with ReadRadioNumber for the numbers. Every exchange
 * goes through Exchange into a Reply on the stack.
 */
#include "protocol/radio.h"

#include <charconv>
#include <cstdio>
#include <cstring>

#include "platform/ascii_text.h"
#include "protocol/device_command.h"
#include "protocol/identification.h"
#include "protocol/reply_text.h"

namespace {

// A query waits up to 3 s for a reply of at most 180 bytes; once a name is heard, the caller is
// held another 2.5 s.
constexpr uint32_t kQueryTimeoutMs = 3000;
constexpr uint32_t kQueryReplySize = 180;
constexpr uint32_t kQueryHeardPauseMs = 2500;
constexpr uint32_t kLoginTimeoutMs = 1000;
constexpr uint32_t kLoginReplySize = 10;
constexpr uint32_t kEscapeTimeoutMs = 1500;
// Two tries at the escape sequence into the module's AT command mode.
constexpr int kEscapeTries = 2;
constexpr uint32_t kAtTimeoutMs = 1000;
constexpr uint32_t kAtSaveTimeoutMs = 2000;
constexpr uint32_t kAtReplySize = 32;
constexpr uint32_t kModuleEndPauseMs = 100;
constexpr uint32_t kTermPauseMs = 500;
constexpr uint32_t kTermTimeoutMs = 1000;
constexpr uint32_t kRadioTimeoutMs = 2000;
constexpr uint32_t kRadioReplySize = 32;
// Highest channel and subchannel a radio takes; writes outside these are refused, and reads
// outside them are not kept.
constexpr int64_t kMaxRch = 6;
constexpr int64_t kMaxRsch = 0xFFFF;
// SendWake reports progress on every 18th packet: 0, 18, 36 and so on.
constexpr uint32_t kWakeStatusEvery = 18;

// A device name equal to one of these words, case as written, fails CheckDeviceName.
constexpr const char* kReservedNames[] = {
    "ERROR", "Unsupported", "volt",   "show", "yes",  "hertz", "time", "dump", "erase",
    "login", "logout",      "query",  "help", "temp", "scan",  "term", "ping", "post",
    "get",   "set",         "teltst", "ack",  "nack", "OK",    "boot",
};
// Bytes a device name may not hold, checked after the control-byte test.
constexpr const char kForbiddenNameChars[] = "?\\\"/<>*|:;,";

// Unsigned subtraction keeps the elapsed time right across a wrap of the millisecond counter, as
// long as the gap stays under 2^31 ms (about 24.8 days).
int32_t Since(uint32_t start) { return static_cast<int32_t>(VSMilliseconds() - start); }

bool Holds(const char* text, const char* needle) { return std::strstr(text, needle) != nullptr; }

// One exchange into a local reply buffer of `size` bytes (size <= 256).
struct Reply {
    // Large enough for every reply size used here (at most 180 bytes); zeroed, so it reads as
    // empty text before any exchange.
    char text[256] = {};
    uint32_t len = 0;
    int32_t elapsed = 0;
};

// len goes in as the capacity, clamped to the 256-byte buffer, and comes back as DeviceCommand
// reports it. text[0] is cleared first, so a failed exchange leaves empty text for the substring
// checks.
StatusCode Exchange(SOLQ5_Protocol* p, const char* command, char wait, uint32_t timeoutMs, uint32_t size, Reply* out) {
    out->text[0] = 0;
    out->len = size < sizeof out->text ? size : sizeof out->text;
    return DeviceCommand(p, command, wait, timeoutMs, out->text, &out->len, &out->elapsed);
}

// One hexadecimal number after leading white space, as "%X" reads it
// (without a "0x" prefix), within [0, hi]. The text ends at end or a NUL.
bool ReadHex(const char* p, const char* end, int64_t hi, int64_t* out, bool* tooLarge) {
    *tooLarge = false;
    // The text ends at the first NUL or at end, whichever comes first, and leading white space is
    // skipped.
    end = ReplyEnd(p, end);
    p = ReplySkipSpace(p, end);
    uint64_t v = 0;
    // In base 16, from_chars takes no sign and no 0x prefix: "0x1F" reads as 0 and stops at the x,
    // and "-1" reads nothing.
    auto res = std::from_chars(p, end, v, 16);
    // A number too long for 64 bits and one above hi both set tooLarge, unlike text with no hex
    // digit. Example: "7" with hi 6 is tooLarge, while "A" with hi 0xFFFF gives 10.
    if (res.ec == std::errc::result_out_of_range) {
        *tooLarge = true;
        return false;
    }
    if (res.ec != std::errc() || res.ptr == p) return false;
    if (v > static_cast<uint64_t>(hi)) {
        *tooLarge = true;
        return false;
    }
    *out = static_cast<int64_t>(v);
    return true;
}

// Exactly four characters, each a hexadecimal digit; a fifth character or an empty string fails.
bool IsFourHexDigits(const char* s) {
    if (std::strlen(s) != 4) return false;
    for (int i = 0; i < 4; ++i) {
        if (!plat::AsciiIsXDigit(s[i])) return false;
    }
    return true;
}

// The values a set would send: a channel of 0 to 6 and a subchannel of 0 to
// 0xFFFF, as the radios take them. Anything else (a settings file can hold
// any number) would go out as another channel, or as FFFFFFFF.
bool RadioValuesInRange(const int32_t* rch, const int32_t* rsch, SettingsMask wanted) {
    // A bit not wanted, or a null pointer, passes. Example: rch 7 or rsch -1 fails; -1 would print
    // through %X as FFFFFFFF.
    if ((wanted & SETTING_RCH) && rch && (*rch < 0 || *rch > kMaxRch)) return false;
    if ((wanted & SETTING_RSCH) && rsch && (*rsch < 0 || *rsch > kMaxRsch)) return false;
    return true;
}

// Outcome of one ModuleDialogue: result code, the bits confirmed, and whether done is the mask to
// report. maskWritten stays false only when leaving AT mode failed.
struct ModuleOutcome {
    StatusCode result = 1;
    SettingsMask done = 0;
    bool maskWritten = false;
};

// The AT dialogue with the radio module; the public form decides whether the
// mask is written back.
ModuleOutcome ModuleDialogue(SOLQ5_Protocol* p, int32_t* rch, int32_t* rsch, char* rver, int set, SettingsMask wanted) {
    const char* tag = p->portName;
    const uint32_t start = VSMilliseconds();
    ModuleOutcome out;
    Reply reply;

    // A reply without OK counts as a module error, and the loop stops at the first OK.
    StatusCode r = ERR_RADIO_MODULE;
    for (int attempt = 0; attempt < kEscapeTries; ++attempt) {
        r = Exchange(p, "+++", 'K', kEscapeTimeoutMs, kAtReplySize, &reply);
        if (r > 0 && Holds(reply.text, "OK")) break;
        if (r > 0) r = ERR_RADIO_MODULE;
    }
    if (r <= 0) {
        LogPrint(p->log, LOG_ERROR, tag, "Qm7Config failed to get into AT command mode: %d (%d ms)", r, Since(start));
        out.result = ERR_RADIO_MODULE;
        out.maskWritten = true;
        return out;
    }

    // weight adds 1 for a failed channel, 2 for the subchannel, 4 for the version and 8 for the
    // save, and is used only in the failure log. Example: a failed subchannel write plus a failed
    // save logs 10.
    int weight = 0;
    char command[32];
    if (set == 1) {
        if ((wanted & SETTING_RCH) && rch) {
            // ATHP takes the channel and ATDT the subchannel, in hexadecimal. Both public callers
            // that reach a write range-check these values first.
            std::snprintf(command, sizeof command, "ATHP%X\r", static_cast<unsigned>(*rch));
            r = Exchange(p, command, 'K', kAtTimeoutMs, kAtReplySize, &reply);
            if (r > 0 && Holds(reply.text, "OK")) {
                LogPrint(p->log, LOG_DETAIL, tag, "Qm7Config set rch to %d (%d ms)", *rch, Since(start));
                out.done |= SETTING_RCH;
            } else {
                weight += 1;
                if (r < 0) out.result = r;
            }
        }
        if ((wanted & SETTING_RSCH) && rsch) {
            std::snprintf(command, sizeof command, "ATDT%X\r", static_cast<unsigned>(*rsch));
            r = Exchange(p, command, 'K', kAtTimeoutMs, kAtReplySize, &reply);
            if (r > 0 && Holds(reply.text, "OK")) {
                LogPrint(p->log, LOG_DETAIL, tag, "Qm7Config set rsch to %d (%d ms)", *rsch, Since(start));
                out.done |= SETTING_RSCH;
            } else {
                weight += 2;
                if (r < 0) out.result = r;
            }
        }
        // ATWR is sent even when both writes failed. A confirmed save sets result back to 1, so
        // earlier exchange errors then show only through weight.
        r = Exchange(p, "ATWR\r", 'K', kAtSaveTimeoutMs, kAtReplySize, &reply);
        if (r > 0 && Holds(reply.text, "OK")) {
            LogPrint(p->log, LOG_DETAIL, tag, "Qm7Config saved configuration (%d ms)", Since(start));
            out.result = 1;
        } else {
            weight += 8;
            if (r < 0) out.result = r;
        }
    } else {
        if ((wanted & SETTING_RCH) && rch) {
            // Reads wait for the CR that ends the value, not for an OK.
            r = Exchange(p, "ATHP\r", '\r', kAtTimeoutMs, kAtReplySize, &reply);
            int64_t v = 0;
            bool large = false;
            // The module's channel has the radios' range; anything else is
            // no channel to keep (and could not be set again).
            if (r > 0 && ReadHex(reply.text, reply.text + reply.len, kMaxRch, &v, &large)) {
                *rch = static_cast<int32_t>(v);
                LogPrint(p->log, LOG_DETAIL, tag, "Qm7Config found rch %d (%d ms)", *rch, Since(start));
                out.done |= SETTING_RCH;
            } else {
                LogPrint(p->log, LOG_DETAIL, tag, "Qm7Config could not find rch (%d ms)", Since(start));
                weight += 1;
            }
        }
        if ((wanted & SETTING_RSCH) && rsch) {
            r = Exchange(p, "ATDT\r", '\r', kAtTimeoutMs, kAtReplySize, &reply);
            int64_t v = 0;
            bool large = false;
            if (r > 0 && ReadHex(reply.text, reply.text + reply.len, kMaxRsch, &v, &large)) {
                *rsch = static_cast<int32_t>(v);
                LogPrint(p->log, LOG_DETAIL, tag, "Qm7Config found rsch %d (%d ms)", *rsch, Since(start));
                out.done |= SETTING_RSCH;
            } else {
                LogPrint(p->log, LOG_DETAIL, tag, "Qm7Config could not find rsch (%d ms)", Since(start));
                weight += 2;
            }
        }
        if ((wanted & SETTING_RVER) && rver) {
            r = Exchange(p, "ATVR\r", '\r', kAtTimeoutMs, kAtReplySize, &reply);
            char word[kDeviceNameMax + 1] = {};
            // The version is the first word of the reply, up to kDeviceNameMax characters; rver
            // changes only when a word was found.
            if (r > 0 && ReplyCopyWord(reply.text, reply.text + reply.len, word, kDeviceNameMax, nullptr) > 0) {
                CopyBounded(rver, kDeviceNameMax + 1, word);
                LogPrint(p->log, LOG_DETAIL, tag, "Qm7Config found rver %s (%d ms)", rver, Since(start));
                out.done |= SETTING_RVER;
            } else {
                LogPrint(p->log, LOG_DETAIL, tag, "Qm7Config could not find rver (%d ms)", Since(start));
                weight += 4;
            }
        }
    }

    // ATCN leaves AT mode on every path, read or write; a reply without OK counts as ERR_FAILED.
    r = Exchange(p, "ATCN\r", 'K', kAtTimeoutMs, kAtReplySize, &reply);
    if (r > 0 && !Holds(reply.text, "OK")) r = ERR_FAILED;
    // On this return maskWritten stays false, so Qm7Config leaves the caller's mask as it was.
    if (r < 0) {
        LogPrint(p->log, LOG_ERROR, tag, "Qm7Config failed to get out of AT command mode: %d (%d ms)", r, Since(start));
        out.result = r;
        return out;
    }

    // Any failed item turns the result into ERR_PARTIAL when at least one item was confirmed; with
    // none confirmed, the earlier code stays.
    if (out.result < 0 || weight > 0) {
        if (out.done != 0) out.result = ERR_PARTIAL;
        LogPrint(p->log, LOG_ERROR, tag, "Qm7Config failed with error %d and %d (%d ms)", out.result, weight,
                 Since(start));
    }
    out.maskWritten = true;
    VSDelay(kModuleEndPauseMs);
    return out;
}

// Reads one of the logger's radio values ("get -rch" / "get -rsch").
// Returns the step's code; sets done or failed for bit.
StatusCode ReadRadioNumber(SOLQ5_Protocol* p, const char* command, int64_t hi, int32_t* value, SettingsMask bit,
                           StatusCode result, SettingsMask* done, SettingsMask* failed) {
    Reply reply;
    // Each attempt sends the get again, but only an out-of-range value leads to another attempt;
    // every other reply ends the loop. With activeRetries 0, nothing is sent and neither done nor
    // failed changes.
    for (uint32_t attempt = 0; attempt < p->activeRetries; ++attempt) {
        StatusCode r = Exchange(p, command, '>', kRadioTimeoutMs, kRadioReplySize, &reply);
        // An empty answer returns 0. MSRadioCommand later takes that, with nothing done, as no
        // radio found.
        if (r == ERR_EMPTY_ANSWER) {
            *failed |= bit;
            return 0;
        }
        if (r < 0) {
            *failed |= bit;
            return r;
        }
        if (Holds(reply.text, "No Radio")) {
            *failed |= bit;
            return ERR_NO_RADIO;
        }
        int64_t v = 0;
        bool large = false;
        const char* end = reply.text + reply.len;
        // The value is read from after the first K of the reply; see RadioValueStart.
        if (ReadHex(RadioValueStart(reply.text, end), end, hi, &v, &large)) {
            *value = static_cast<int32_t>(v);
            *done |= bit;
            *failed &= ~bit;
            // Success passes the caller's result on unchanged, so an earlier code, such as 0 from
            // the version read, survives.
            return result;
        }
        if (!large) {
            *failed |= bit;
            return result;
        }
        *failed |= bit;  // out of range: asked again
    }
    // Every attempt returned a value out of range; the bit stays failed.
    return result;
}

}  // namespace

// Finds where the value starts in a reply that holds an OK: one character past the K. Example: in
// "OK\r5\r>" the K is at index 1 and the value starts at index 3, giving "5". Without a K the
// whole reply is used; a K in the last two characters gives end.
const char* RadioValueStart(const char* reply, const char* end) {
    end = ReplyEnd(reply, end);
    const void* k = std::memchr(reply, 'K', static_cast<size_t>(end - reply));
    if (!k) return reply;
    const char* at = static_cast<const char*>(k) + 1;
    return at < end ? at + 1 : end;
}

// Sends kWakePackets single carriage returns, one every kWakePauseMs. A failed write ends the loop
// at once with its code. With a progress hook, the hook is called on every 18th packet and its
// time comes out of the pause. Once a call uses up a whole gap, reporting stops and pacing goes on
// with no extra delay.
StatusCode SendWake(SOLQ5_Protocol* p) {
    if (!p) return ERR_ARGUMENT;
    const char* tag = p->portName;
    if (p->options.echoLevel == 2 || p->options.echoLevel == 3) EchoHook("\r<Sending Query Mode wake sequence...>\r");
    bool hook = p->options.progressHook != 0;
    bool tooSlow = false;
    for (int i = 0; i < kWakePackets; ++i) {
        uint32_t n = 0;
        // A port that fails one write (unplugged) fails them all: 50 s of
        // writing into nothing would only hide it.
        const StatusCode w = VSWrite(p, "\r", 1, &n);
        if (w < 0) {
            LogPrint(p->log, LOG_ERROR, tag, "SendWake failed with error %d after %d of %d packets", w, i,
                     kWakePackets);
            return w;
        }
        const uint32_t before = VSMilliseconds();
        if (!hook) {
            VSDelay(kWakePauseMs);
            continue;
        }
        // The cancel log counts i + 1 because packet i was already written.
        if (static_cast<uint32_t>(i) % kWakeStatusEvery == 0 && !ProgressHook(kWakePackets, i, 1)) {
            LogPrint(p->log, LOG_DETAIL, tag, "SendWake canceled by user after sending %d of %d packets", i + 1,
                     kWakePackets);
            return ERR_CANCELLED;
        }
        const uint32_t spent = VSMilliseconds() - before;
        if (spent >= kWakePauseMs) {
            // The hook costs the whole gap: stop reporting, keep the pacing.
            tooSlow = true;
            hook = false;
            VSDelay(0);
        } else {
            VSDelay(kWakePauseMs - spent);
        }
    }
    if (tooSlow) LogPrint(p->log, LOG_DETAIL, tag, "SendWake executing too slow to send status (PIG status)!");
    LogPrint(p->log, LOG_DETAIL, tag, "SendWake sent %d packets", kWakePackets);
    // The final report (code 2) is sent even when reporting stopped for being too slow.
    if (p->options.progressHook) ProgressHook(kWakePackets, kWakePackets, 2);
    return 1;
}

// mode 1 reads a device name into buffer, which must hold kDeviceNameMax + 1 bytes. Any larger
// mode is the byte size of buffer, which takes the raw reply up to '>'.
StatusCode QueryCommand(SOLQ5_Protocol* p, char* buffer, int mode) {
    if (!p || mode == 0 || !buffer || mode < 0) return ERR_ARGUMENT;
    const char* tag = p->portName;
    const uint32_t start = VSMilliseconds();
    const uint32_t attempts = p->activeRetries;
    // activeRetries is held at 1 while this loop makes up to the saved number of attempts itself;
    // it is restored once the loop ends.
    p->activeRetries = 1;

    StatusCode r = ERR_NO_ANSWER;
    bool named = false;
    for (uint32_t attempt = 0; attempt < attempts; ++attempt) {
        // Progress code 4 is sent for each attempt, counting from 1.
        if (p->options.progressHook && !ProgressHook(attempts, static_cast<int32_t>(attempt + 1), 4)) {
            r = ERR_CANCELLED;
            break;
        }
        if (mode == 1) {
            Reply reply;
            r = Exchange(p, "\rquery\r", '\r', kQueryTimeoutMs, kQueryReplySize, &reply);
            if (r > 0) {
                char name[kDeviceNameMax + 1] = {};
                // The name is the reply up to its first CR. An answer that is not a valid name
                // leads to another attempt, with buffer holding the last text heard.
                ReplyCopyUntil(reply.text, reply.text + reply.len, '\r', name, kDeviceNameMax);
                CopyBounded(buffer, kDeviceNameMax + 1, name);
                if (CheckDeviceName(p, name) == 1) {
                    named = true;
                    break;
                }
                continue;
            }
        } else {
            uint32_t len = static_cast<uint32_t>(mode);
            buffer[0] = 0;
            r = DeviceCommand(p, "\rquery\r", '>', kQueryTimeoutMs, buffer, &len, nullptr);
            if (r > 0) break;
        }
        // An echo of the query ends the tries; it is returned as ERR_RELAY.
        if (r == ERR_ECHO) break;
    }
    p->activeRetries = attempts;

    // What answered gave no device name: nobody to log in to.
    if (mode == 1 && r > 0 && !named) {
        // Every attempt answered without a valid name, so the buffer is emptied.
        buffer[0] = 0;
        r = ERR_UNEXPECTED_REPLY;
    }
    if (r > 0) {
        LogPrint(p->log, LOG_DETAIL, tag, "QueryCommand heard from: %s (%d ms)", buffer, Since(start));
        VSDelay(kQueryHeardPauseMs);
        return 1;
    }
    switch (r) {
        case ERR_CANCELLED: LogPrint(p->log, LOG_DETAIL, tag, "QueryCommand canceled by user"); return r;
        case ERR_ECHO:
            LogPrint(p->log, LOG_ERROR, tag, "QueryCommand is hearing \"query\" -- a relay must be active (%d ms)",
                     Since(start));
            return ERR_RELAY;
        // No answer on any attempt, including when there were zero attempts, is returned as
        // ERR_NOTHING_RECEIVED.
        case ERR_NO_ANSWER:
            LogPrint(p->log, LOG_DETAIL, tag, "QueryCommand didn't get any answers after %d tries (%d ms)",
                     static_cast<int>(attempts), Since(start));
            return ERR_NOTHING_RECEIVED;
        default:
            LogPrint(p->log, LOG_ERROR, tag, "QueryCommand failed with error %d (%d ms)", r, Since(start));
            return r;
    }
}

// The checks run in order: empty, longer than kDeviceNameMax, a reserved word, then per byte
// control, forbidden and non-ASCII; the first failing rule gives the code. A space counts as a
// control byte, and 0xFF gives ERR_NAME_CONTROL, not ERR_NAME_NON_ASCII.
StatusCode CheckDeviceName(SOLQ5_Protocol*, const char* name) {
    if (!name || name[0] == 0) return ERR_NAME_EMPTY;
    // strnlen reads at most kDeviceNameMax + 1 bytes, which is enough to tell that a name is too
    // long.
    const size_t len = strnlen(name, kDeviceNameMax + 1);
    if (len > static_cast<size_t>(kDeviceNameMax)) return ERR_NAME_LENGTH;
    for (const char* word : kReservedNames)
        if (std::strcmp(name, word) == 0) return ERR_NAME_RESERVED;
    for (size_t i = 0; i < len; ++i) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        if (c <= 0x20 || c == 0x7F || c == 0xFF) return ERR_NAME_CONTROL;
        // c is never 0 here because len stops before the NUL, so strchr cannot match the string's
        // terminator.
        if (std::strchr(kForbiddenNameChars, c)) return ERR_NAME_CHARACTER;
        if (c >= 0x80) return ERR_NAME_NON_ASCII;
    }
    return 1;
}

StatusCode LoginCommand(SOLQ5_Protocol* p, const char* name) {
    if (!p) return ERR_ARGUMENT;
    // A null or empty name sends a plain login; any other name is checked first.
    const size_t len = name ? strnlen(name, kDeviceNameMax + 1) : 0;
    if (len > static_cast<size_t>(kDeviceNameMax)) {
        LogPrint(p->log, LOG_ERROR, p->portName, "LoginCommand: Device name %.32s is wrong length (%d characters)",
                 name, static_cast<int>(std::strlen(name)));
        return ERR_NAME_LENGTH;
    }
    if (len > 0) {
        // The name goes into the command line: a CR in it would start a
        // second command.
        const StatusCode ok = CheckDeviceName(p, name);
        if (ok < 0) {
            LogPrint(p->log, LOG_ERROR, p->portName, "LoginCommand: Device name refused (error %d)", ok);
            return ok;
        }
    }
    // sizeof "login \r" is 8 with its NUL, so the buffer fits the longest name allowed.
    char command[sizeof "login \r" + kDeviceNameMax];
    if (len == 0)
        std::snprintf(command, sizeof command, "login\r");
    else
        std::snprintf(command, sizeof command, "login %s\r", name);
    Reply reply;
    StatusCode r = Exchange(p, command, '>', kLoginTimeoutMs, kLoginReplySize, &reply);
    // An empty answer is taken as logged in; otherwise the reply must contain the '>' prompt.
    if (r == ERR_EMPTY_ANSWER) return 1;
    if (r < 0) return r;
    return std::strchr(reply.text, '>') ? 1 : ERR_UNEXPECTED_REPLY;
}

// Runs the AT dialogue with the radio module directly. A write with a channel or subchannel out of
// range is refused before anything is sent, and *mask is cleared. Otherwise *mask becomes the bits
// done, except when leaving AT mode failed, where it keeps its input.
StatusCode Qm7Config(SOLQ5_Protocol* p, int32_t* rch, int32_t* rsch, char* rver, int set, SettingsMask* mask) {
    if (!p || !mask) return ERR_ARGUMENT;
    if (set == 1 && !RadioValuesInRange(rch, rsch, *mask)) {
        LogPrint(p->log, LOG_ERROR, p->portName, "Qm7Config refused rch %d / rsch %d: out of range", rch ? *rch : 0,
                 rsch ? *rsch : 0);
        *mask = 0;
        return ERR_VALUE;
    }
    ModuleOutcome out = ModuleDialogue(p, rch, rsch, rver, set, *mask);
    if (out.maskWritten) *mask = out.done;
    return out.result;
}

// Reads or writes rch, rsch and rver of a logger that has CAP_RADIO. The route depends on link and
// firmware: over a radio link, reads only, from the connection or the module; on old firmware, a
// Qr5 only, through its terminal; on new firmware, get and set commands. Past the argument check,
// every path sets *mask to the bits done, or to 0 on refusal.
StatusCode MSRadioCommand(SOLQ5_Protocol* p, int32_t* rch, int32_t* rsch, char* rver, int set, SettingsMask* mask) {
    if (!p || !mask) return ERR_ARGUMENT;
    const char* tag = p->portName;
    const SettingsMask wanted = *mask;
    if (!(p->settings.capabilities & CAP_RADIO)) {
        *mask = 0;
        return ERR_FAILED;
    }

    if (p->connection.linkKind == LINK_RADIO) {
        if (!rch || !rsch || !rver) {
            *mask = 0;
            return ERR_ARGUMENT;
        }
        if (set == 1) {
            *mask = 0;
            LogPrint(p->log, LOG_DETAIL, tag,
                     "MSRadioCommand can't set radio parameters while connected over the radio");
            return ERR_SETTING_REFUSED;
        }
        rver[0] = 0;
        // When the connection configured the radio, its own rch and rsch are reported without an
        // exchange; rver stays empty over this link.
        if (p->connection.configureRadio) {
            *rch = p->connection.rch;
            *rsch = p->connection.rsch;
            *mask = SETTING_RCH | SETTING_RSCH;
            LogPrint(p->log, LOG_DETAIL, tag, "MSRadioCommand knows the RCH is %d and RSCH is %d (can't get RVER)",
                     *rch, *rsch);
            return 1;
        }
        // Otherwise the module is asked for the channel and subchannel only.
        ModuleOutcome out = ModuleDialogue(p, rch, rsch, nullptr, 0, SETTING_RCH | SETTING_RSCH);
        *mask = out.done;
        LogPrint(p->log, LOG_DETAIL, tag,
                 "MSRadioCommand asked the Qm7 and found the RCH is %d and RSCH is %d (can't get RVER)", *rch, *rsch);
        return out.result;
    }

    // The range check covers the logger routes; over a radio link, writes were already refused
    // above.
    if (set == 1 && !RadioValuesInRange(rch, rsch, wanted)) {
        LogPrint(p->log, LOG_ERROR, tag, "MSRadioCommand refused rch %d / rsch %d: out of range", rch ? *rch : 0,
                 rsch ? *rsch : 0);
        *mask = 0;
        return ERR_VALUE;
    }

    if (!p->settings.newFirmware) {
        // Only the Qr5's old firmware passes its terminal through to the radio.
        if (p->settings.modelCode != MODEL_QR5) {
            *mask = 0;
            return ERR_UNSUPPORTED;
        }
        uint32_t n = 0;
        if (p->options.echoLevel == 2 || p->options.echoLevel == 3) EchoHook("term\r");
        // term switches the Qr5's terminal to the radio, and the second term after the dialogue
        // switches it back; neither result is checked.
        VSWrite(p, "term\r", 5, &n);
        VSDelay(kTermPauseMs);
        ModuleOutcome out = ModuleDialogue(p, rch, rsch, rver, set, wanted);
        VSDelay(kTermPauseMs);
        Reply reply;
        Exchange(p, "term\r", '>', kTermTimeoutMs, kRadioReplySize, &reply);
        *mask = out.done;
        return out.result;
    }

    const uint32_t start = VSMilliseconds();
    StatusCode result = 1;
    SettingsMask done = 0;
    SettingsMask failed = 0;
    Reply reply;

    if (set == 1) {
        // A Qr5 confirms with two OK lines, other models with one; the reply must contain that
        // text.
        const char* confirm = p->settings.modelCode == MODEL_QR5 ? "OK\r\rOK" : "OK";
        struct Step {
            SettingsMask bit;
            int32_t* value;
        } steps[] = {{SETTING_RCH, rch}, {SETTING_RSCH, rsch}};
        for (const Step& s : steps) {
            if (!(wanted & s.bit) || !s.value) continue;
            const bool channel = s.bit == SETTING_RCH;
            char command[32];
            std::snprintf(command, sizeof command, channel ? "set -rch %X\r" : "set -rsch %X\r",
                          static_cast<unsigned>(*s.value));
            // Each value is sent again until it is confirmed or activeRetries run out; an exchange
            // error or "No Radio" stops that value at once.
            for (uint32_t attempt = 0; attempt < p->activeRetries; ++attempt) {
                StatusCode r = Exchange(p, command, '>', kRadioTimeoutMs, kRadioReplySize, &reply);
                if (r < 0) {
                    failed |= s.bit;
                    result = r;
                    break;
                }
                if (Holds(reply.text, "No Radio")) {
                    failed |= s.bit;
                    result = ERR_NO_RADIO;
                    break;
                }
                if (Holds(reply.text, confirm)) {
                    LogPrint(p->log, LOG_DETAIL, tag,
                             channel ? "MSRadioCommand set rch to %d (%d ms)" : "MSRadioCommand set rsch to %d (%d ms)",
                             *s.value, Since(start));
                    done |= s.bit;
                    failed &= ~s.bit;
                    break;
                }
                failed |= s.bit;
            }
        }
    } else {
        if ((wanted & SETTING_RVER) && rver) {
            bool stop = false;
            for (uint32_t attempt = 0; attempt < p->activeRetries && !stop; ++attempt) {
                StatusCode r = Exchange(p, "get -rver\r", '>', kRadioTimeoutMs, kRadioReplySize, &reply);
                // An empty answer sets result to 0 and tries again.
                if (r == ERR_EMPTY_ANSWER) {
                    result = 0;
                    continue;
                }
                if (r < 0) {
                    result = r;
                    break;
                }
                if (Holds(reply.text, "No Radio")) {
                    result = ERR_NO_RADIO;
                    break;
                }
                char word[kDeviceNameMax + 1] = {};
                const char* end = reply.text + reply.len;
                ReplyCopyWord(RadioValueStart(reply.text, end), end, word, kDeviceNameMax, nullptr);
                // A version starting with "00" means no radio: rver is emptied, and the number
                // reads below are skipped.
                if (word[0] == '0' && word[1] == '0') {
                    rver[0] = 0;
                    result = ERR_NO_RADIO;
                    break;
                }
                // Only four hex digits are accepted; any other word gets another attempt.
                if (IsFourHexDigits(word)) {
                    CopyBounded(rver, kDeviceNameMax + 1, word);
                    LogPrint(p->log, LOG_DETAIL, tag, "MSRadioCommand found rver %s (%d ms)", rver, Since(start));
                    done |= SETTING_RVER;
                    stop = true;
                }
            }
            if (!(done & SETTING_RVER)) {
                failed |= SETTING_RVER;
                LogPrint(p->log, LOG_DETAIL, tag, "MSRadioCommand could not find rver (%d ms)", Since(start));
            }
        }
        if ((wanted & SETTING_RCH) && rch && result != ERR_NO_RADIO) {
            // result passes through both number reads, which return it unchanged on success.
            result = ReadRadioNumber(p, "get -rch\r", kMaxRch, rch, SETTING_RCH, result, &done, &failed);
            if (done & SETTING_RCH)
                LogPrint(p->log, LOG_DETAIL, tag, "MSRadioCommand found rch %d (%d ms)", *rch, Since(start));
            else
                LogPrint(p->log, LOG_DETAIL, tag, "MSRadioCommand could not find rch (%d ms)", Since(start));
        }
        if ((wanted & SETTING_RSCH) && rsch && result != ERR_NO_RADIO) {
            result = ReadRadioNumber(p, "get -rsch\r", kMaxRsch, rsch, SETTING_RSCH, result, &done, &failed);
            if (done & SETTING_RSCH)
                LogPrint(p->log, LOG_DETAIL, tag, "MSRadioCommand found rsch %d (%d ms)", *rsch, Since(start));
            else
                LogPrint(p->log, LOG_DETAIL, tag, "MSRadioCommand could not find rsch (%d ms)", Since(start));
        }
    }

    // Nothing done with result 0 or ERR_NO_RADIO is only logged and returned as it is.
    if ((result == 0 || result == ERR_NO_RADIO) && done == 0) {
        LogPrint(p->log, LOG_DETAIL, tag, "MSRadioCommand couldn't find a radio (%d ms)", Since(start));
    } else if (result < 0 || failed != 0) {
        // Example: rver gets no four-digit answer in its attempts but rch is read, which gives
        // ERR_PARTIAL. With nothing done and a positive result, the code becomes
        // ERR_UNEXPECTED_REPLY.
        if (done != 0)
            result = ERR_PARTIAL;
        else if (result > 0)
            result = ERR_UNEXPECTED_REPLY;  // nothing confirmed or read is no success
        LogPrint(p->log, LOG_ERROR, tag, "MSRadioCommand failed with error %d setting %d (%d ms)", result,
                 static_cast<int>(failed), Since(start));
    }
    *mask = done;
    return result;
}
