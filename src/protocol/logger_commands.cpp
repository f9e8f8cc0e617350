/*
 * Reads and writes a logger's settings over its command line, one setting per exchange. Each
 * public member checks the capability bits in p->settings (or the cell modem or firmware age),
 * then hands a fixed description of its setting to a shape helper for text, int32, five-byte or
 * degree values. The helpers build "set -key value\r" or "get -key\r", send it through
 * DeviceCommand to wait for the '>' prompt within one second, and parse the reply with the pure
 * Logger* rules. Those rules get the kept reply, its length and the count of bytes received, so
 * they can tell a value cut short. A `set` of 1 writes and any other value reads; successes are
 * logged at detail level, failures at error level, and secret values are hidden.
 */
#include "protocol/logger_commands.h"

#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/ascii_text.h"
#include "protocol/device_command.h"
#include "protocol/identification.h"
#include "protocol/radio.h"
#include "protocol/reply_text.h"

namespace {

// One second to reach the prompt; every exchange in this file uses it.
constexpr uint32_t kSettingTimeoutMs = 1000;
// Reply room, NUL included.
constexpr uint32_t kReplyShort = 32;
// Replies for access point settings, which hold up to 35 characters.
constexpr uint32_t kReplyAccessPoint = 64;
// The largest reply room; ReadTextRaw's buffer has this size, so no TextSetting may ask for a
// larger replyCap.
constexpr uint32_t kReplyHost = 96;
// Room for an ADC reply of up to eleven numbers.
constexpr uint32_t kReplyADC = 128;

// The trait given to a logger known to carry a radio.
constexpr int32_t kTraitRadioOnly = TRAIT_KNOWN | TRAIT_RADIO;

// Lets the compiler check each Log call's arguments against its format.
void Log(SOLQ5_Protocol* p, uint32_t level, const char* format, ...) __attribute__((format(printf, 3, 4)));

void Log(SOLQ5_Protocol* p, uint32_t level, const char* format, ...) {
    // Returns before any formatting when there is no log or the level is above its threshold.
    // vsnprintf cuts longer lines at 1023 characters.
    if (!p->log || level > p->log->level) return;
    char line[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    // Passing the line through "%s" keeps a '%' inside a logged value from being read as a format.
    LogPrint(p->log, level, p->portName, "%s", line);
}

void LogFailure(SOLQ5_Protocol* p, const char* op, StatusCode rc, int32_t ms) {
    Log(p, LOG_ERROR, "%s failed with error %d (%d ms)", op, rc, ms);
}

// True when any of the bits in `cap` is set.
bool Has(const SOLQ5_Protocol* p, uint32_t cap) { return (p->settings.capabilities & cap) != 0; }

// *len starts as the buffer's room, and *ms is zeroed so a failure before any timing logs 0 ms.
// Callers take a positive result as the count of bytes received and *len as the count kept.
StatusCode Exchange(SOLQ5_Protocol* p, const std::string& command, char* reply, uint32_t cap, uint32_t* len,
                    int32_t* ms) {
    *len = cap;
    *ms = 0;
    return DeviceCommand(p, command.c_str(), '>', kSettingTimeoutMs, reply, len, ms);
}

// Sends a set command whole and looks for its confirmation: "OK", or the
// bare prompt (CR '>') of old firmware.
StatusCode SendSet(SOLQ5_Protocol* p, const std::string& command, bool barePrompt, int32_t* ms) {
    // A confirmation fits in 32 bytes; anything else is judged only by whether the mark is in it.
    char reply[kReplyShort];
    uint32_t len = 0;
    StatusCode rc = Exchange(p, command, reply, sizeof reply, &len, ms);
    // Zero and errors pass through unchanged, so a zero result is never reported as a failure by
    // the callers.
    if (rc <= 0) return rc;
    return ReplyFind(reply, reply + len, barePrompt ? "\r>" : "OK") ? 1 : ERR_UNEXPECTED_REPLY;
}

// The value as a log line may show it.
const char* Shown(const char* value, bool secret) { return secret ? kHiddenValue : value; }

// Bounded copy of a text field as it is to be sent.
std::string FieldText(const char* field, size_t cap) { return std::string(field, strnlen(field, cap - 1)); }

// Decimal text of a value, so set commands carry "-12" or "300".
std::string Decimal(int32_t v) { return std::to_string(v); }

// A secret value appears as kHiddenValue here as well.
void LogCut(SOLQ5_Protocol* p, const char* op, size_t maxChars, const char* kept, bool secret) {
    Log(p, LOG_ERROR, "%s kept only the first %d characters of a longer value \"%s\"", op, static_cast<int>(maxChars),
        Shown(kept, secret));
}

// q: where the copy stopped. Cut when the field's size stopped it before the
// value ended, or the value ran into the end of a reply DeviceCommand cut.
bool CutAt(const char* q, const char* end, uint32_t received, size_t len) {
    // The copy stopped inside the reply: the value is whole only if the copy stopped on its CR.
    // Otherwise the field filled first; an 8-character field and a 12-character name give cut.
    if (q < end) return *q != '\r';
    // The copy reached the end of the kept reply: the value is cut only when DeviceCommand
    // received more than it kept, such as 40 bytes received into a 32-byte reply.
    return received > len;
}

}  // namespace

// ---- pure reply rules ----------------------------------------------------

StatusCode LoggerReadText(const char* reply, size_t len, uint32_t received, char* dst, size_t maxChars, bool* cut) {
    // The cut flag is cleared first, so it reads false on every failure.
    if (cut) *cut = false;
    const char* end = ReplyEnd(reply, reply + len);
    const char* q = ReplySkipSpace(reply, end);
    // A reply that starts, after blanks, with the prompt carries no value and gives
    // ERR_EMPTY_ANSWER instead of an unexpected reply.
    if (q < end && *q == '>') return ERR_EMPTY_ANSWER;
    size_t n = ReplyCopyUntil(q, end, '\r', dst, maxChars);
    // An empty value, such as a CR straight after the blanks, counts as an unexpected reply.
    if (n == 0) return ERR_UNEXPECTED_REPLY;
    if (cut) *cut = CutAt(q + n, end, received, len);
    return 1;
}

// Starts after the reply's first CR and copies up to the next one. A prompt at that spot is not
// treated as empty here; it comes back as text, which VornBuildCommand checks for.
StatusCode LoggerReadLine(const char* reply, size_t len, uint32_t received, char* dst, size_t maxChars, bool* cut) {
    if (cut) *cut = false;
    const char* end = ReplyEnd(reply, reply + len);
    const char* q = ReplyAfterFirstCR(reply, end);
    size_t n = ReplyCopyUntil(q, end, '\r', dst, maxChars);
    if (n == 0) return ERR_UNEXPECTED_REPLY;
    if (cut) *cut = CutAt(q + n, end, received, len);
    return 1;
}

// Like LoggerReadLine but keeps one blank-delimited word, at most 63 characters since it passes
// through a 64-byte buffer. The word is cut when the character after it is not a blank, or when it
// reached the end of a reply that lost bytes.
StatusCode LoggerReadWord(const char* reply, size_t len, uint32_t received, char* dst, size_t maxChars, bool* cut) {
    if (cut) *cut = false;
    const char* end = ReplyEnd(reply, reply + len);
    const char* q = ReplyAfterFirstCR(reply, end);
    char word[64];
    if (maxChars >= sizeof word) maxChars = sizeof word - 1;
    const char* after = nullptr;
    size_t n = ReplyCopyWord(q, end, word, maxChars, &after);
    if (n == 0) return ERR_UNEXPECTED_REPLY;
    // Copies the word with its NUL, so dst must hold n + 1 bytes.
    std::memcpy(dst, word, n + 1);
    if (cut) *cut = after < end ? !ReplyIsSpace(*after) : (received > len);
    return 1;
}

// With afterCR the number is taken after the first CR; otherwise from the reply's start. Only
// values in int32 range are accepted, and *out is left alone on failure.
StatusCode LoggerReadInt(const char* reply, size_t len, int afterCR, int32_t* out) {
    const char* end = ReplyEnd(reply, reply + len);
    const char* q = afterCR ? ReplyAfterFirstCR(reply, end) : reply;
    int64_t v = 0;
    if (!ReplyReadInt(q, end, INT32_MIN, INT32_MAX, &v)) return ERR_UNEXPECTED_REPLY;
    *out = static_cast<int32_t>(v);
    return 1;
}

StatusCode LoggerReadReal(const char* reply, size_t len, double* out) {
    const char* end = ReplyEnd(reply, reply + len);
    const char* q = ReplySkipSpace(reply, end);
    // A decimal number only: no "inf" or "nan" from the line.
    const char* r = q;
    if (r < end && (*r == '+' || *r == '-')) ++r;
    // Only a sign followed by a digit or '.' may start a number, so "inf", "nan", a blank reply or
    // a bare prompt all give ERR_EMPTY_ANSWER.
    if (r >= end || !((*r >= '0' && *r <= '9') || *r == '.')) return ERR_EMPTY_ANSWER;
    double v = 0.0;
    // A value that overflows to infinity is refused too, so every failure of this rule reports
    // ERR_EMPTY_ANSWER.
    if (!ReplyReadReal(q, end, &v) || !std::isfinite(v)) return ERR_EMPTY_ANSWER;
    *out = v;
    return 1;
}

// Reads up to maxCount blank-separated numbers and stops at the first token that is not one; the
// count read is returned, and values must have room for maxCount.
int LoggerReadUnsigned(const char* reply, size_t len, uint32_t* values, int maxCount) {
    const char* end = ReplyEnd(reply, reply + len);
    const char* q = reply;
    int count = 0;
    while (count < maxCount) {
        q = ReplySkipSpace(q, end);
        bool negative = false;
        if (q < end && (*q == '+' || *q == '-')) {
            negative = *q == '-';
            ++q;
        }
        if (q >= end || *q < '0' || *q > '9') break;
        uint64_t mag = 0;
        while (q < end && *q >= '0' && *q <= '9') {
            // Growth stops once the magnitude passes UINT32_MAX, but the digits are still
            // consumed, so the 64-bit sum cannot overflow and the next number starts in the right
            // place.
            if (mag <= UINT32_MAX) mag = mag * 10 + static_cast<uint64_t>(*q - '0');
            ++q;
        }
        uint32_t v;
        // An out-of-range magnitude reads as UINT32_MAX whatever its sign: "4294967296" and
        // "-4294967296" both give 4294967295.
        if (mag > UINT32_MAX)
            v = UINT32_MAX;
        else
            v = negative ? static_cast<uint32_t>(0u - static_cast<uint32_t>(mag)) : static_cast<uint32_t>(mag);
        values[count++] = v;
    }
    return count;
}

// Takes `pairs` slope/offset pairs and a check value. v holds eleven numbers, so pairs may be at
// most five.
StatusCode LoggerReadADC(const char* reply, size_t len, int pairs, uint8_t* slopes, uint8_t* offsets, int* count,
                         uint32_t* check) {
    uint32_t v[11] = {};
    int n = LoggerReadUnsigned(reply, len, v, 11);
    if (count) *count = n;
    // Needs exactly 2 * pairs + 1 numbers, that is 11 for five pairs or 3 for one; otherwise the
    // arrays are untouched and the check reads 0.
    if (n != 2 * pairs + 1) {
        if (check) *check = 0;
        return ERR_UNEXPECTED_REPLY;
    }
    StatusCode result = 1;
    unsigned sum = 0;
    for (int i = 0; i < pairs; ++i) {
        for (int k = 0; k < 2; ++k) {
            uint32_t x = v[2 * i + k];
            // Values of 255 or more are stored as 255. Such a byte, or a 0, marks the result
            // failed, but every pair is still stored.
            uint8_t b = x >= 255 ? 255 : static_cast<uint8_t>(x);
            if (b == 0 || b == 255) result = ERR_FAILED;
            (k == 0 ? slopes : offsets)[i] = b;
            sum += b;
        }
    }
    // Only the pairs read count: a one-pair logger's check covers its pair.
    uint32_t c = v[2 * pairs];
    if (check) *check = c;
    // The check must equal the stored bytes' sum modulo 256: pairs (100, 200) and (10, 20) sum to
    // 330, so the check must be 74.
    if (sum % 256 != c) result = ERR_FAILED;
    return result;
}

// Five fixed decimals with an explicit sign: 12.5 gives "+12.50000" and -3.25 gives "-3.25000".
// 400 characters hold the largest double written out in full.
std::string LoggerFormatDegrees(double v) {
    char buf[400];
    auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 5);
    std::string s = res.ec == std::errc() ? std::string(buf, res.ptr) : std::string("nan");
    if (s.empty() || s[0] != '-') s.insert(s.begin(), '+');
    return s;
}

// Bytes below 0x20 and DEL count as control; bytes from 0x80 up do not. The scan stops at NUL or
// after maxChars bytes.
bool LoggerHasControl(const char* s, size_t maxChars) {
    for (size_t i = 0; i < maxChars && s[i]; ++i) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x20 || c == 0x7F) return true;
    }
    return false;
}

// ---- the family's shapes -------------------------------------------------

namespace {

// Which reply rule reads a text setting: Text (value at the start), Line (after the first CR) or
// Word (one word after the first CR).
enum class Rule { Text, Line, Word };

// One text setting: its commands, its field and its log lines. The lines are
// "<set> \"value\" (N ms)" and "<found> \"value\" (N ms)".
struct TextSetting {
    const char* op;
    const char* setKey;      // "set -devid "
    const char* getCommand;  // "get -devid\r"
    // The value sent or read is at most cap - 1 characters: 9 allows 8.
    size_t cap;              // field capacity, NUL included
    Rule rule;
    // Reply room handed to Exchange; it must not exceed kReplyHost.
    uint32_t replyCap;
    // When set, log lines show kHiddenValue instead of the value.
    bool secret;
    const char* setLine;
    const char* foundLine;
};

StatusCode ReadByRule(Rule rule, const char* reply, uint32_t len, uint32_t received, char* field, size_t maxChars,
                      bool* cut) {
    switch (rule) {
        case Rule::Text: return LoggerReadText(reply, len, received, field, maxChars, cut);
        case Rule::Line: return LoggerReadLine(reply, len, received, field, maxChars, cut);
        case Rule::Word: return LoggerReadWord(reply, len, received, field, maxChars, cut);
    }
    // Reached only for a Rule value outside the three.
    return ERR_UNEXPECTED_REPLY;
}

StatusCode WriteText(SOLQ5_Protocol* p, const TextSetting& t, char* field, bool barePrompt) {
    // A CR or another control byte would end the command early and start a
    // second one on the logger.
    if (LoggerHasControl(field, t.cap - 1)) {
        LogFailure(p, t.op, ERR_VALUE, 0);
        return ERR_VALUE;
    }
    std::string value = FieldText(field, t.cap);
    int32_t ms = 0;
    // An empty field sends the key and CR alone.
    StatusCode rc = SendSet(p, std::string(t.setKey) + value + "\r", barePrompt, &ms);
    if (rc == 1) {
        Log(p, LOG_DETAIL, "%s \"%s\" (%d ms)", t.setLine, Shown(value.c_str(), t.secret), ms);
    } else if (rc < 0) {
        LogFailure(p, t.op, rc, ms);
    }
    return rc;
}

// The get exchange and rule of a text setting, without logging; *ms the
// exchange's time.
StatusCode ReadTextRaw(SOLQ5_Protocol* p, const TextSetting& t, const char* getCommand, char* field, bool* cut,
                       int32_t* ms) {
    char reply[kReplyHost];
    uint32_t len = 0;
    StatusCode rc = Exchange(p, getCommand, reply, t.replyCap, &len, ms);
    if (rc <= 0) return rc;
    return ReadByRule(t.rule, reply, len, static_cast<uint32_t>(rc), field, t.cap - 1, cut);
}

// *cut is written only on success; the cut notice follows the found line.
void LogFound(SOLQ5_Protocol* p, const TextSetting& t, const char* foundLine, const char* field, bool wasCut,
              int32_t ms, bool* cut) {
    Log(p, LOG_DETAIL, "%s \"%s\" (%d ms)", foundLine, Shown(field, t.secret), ms);
    if (wasCut) LogCut(p, t.op, t.cap - 1, field, t.secret);
    if (cut) *cut = wasCut;
}

StatusCode ReadText(SOLQ5_Protocol* p, const TextSetting& t, char* field, bool* cut) {
    int32_t ms = 0;
    bool wasCut = false;
    StatusCode rc = ReadTextRaw(p, t, t.getCommand, field, &wasCut, &ms);
    if (rc == 1) {
        LogFound(p, t, t.foundLine, field, wasCut, ms, cut);
        return 1;
    }
    if (rc < 0) LogFailure(p, t.op, rc, ms);
    return rc;
}

// The field's null check lives here, after the cut flag is cleared, so every text member that
// relies on it returns ERR_ARGUMENT with cut false.
StatusCode TextCommand(SOLQ5_Protocol* p, const TextSetting& t, char* field, int set, bool* cut,
                       bool barePrompt = false) {
    if (cut) *cut = false;
    if (!field) return ERR_ARGUMENT;
    return set == 1 ? WriteText(p, t, field, barePrompt) : ReadText(p, t, field, cut);
}

// One int32 setting. Lines: "<set> %d<unit> (N ms)", "<found> %d<unit> (N
// ms)", "<notFound> (N ms)" (NULL: the member has none).
struct IntSetting {
    const char* op;
    const char* setKey;
    const char* getCommand;
    // 1 reads the number after the first CR, 0 from the start of the reply.
    int afterCR;
    // Lets a setting report a missing number as ERR_EMPTY_ANSWER instead of an unexpected reply.
    StatusCode noValue;  // result when the rule finds no number
    const char* setLine;
    const char* foundLine;
    const char* notFoundLine;
    // Appended right after the number, so " Hz" logs "50 Hz".
    const char* unit;
};

// setKey and getCommand override the setting's own commands, so old firmware can be reached under
// other keys with the same log lines. A read that finds no number leaves *field unchanged and
// returns t.noValue.
StatusCode IntCommand(SOLQ5_Protocol* p, const IntSetting& t, int32_t* field, int set, bool barePrompt = false,
                      const char* setKey = nullptr, const char* getCommand = nullptr) {
    if (!field) return ERR_ARGUMENT;
    int32_t ms = 0;
    StatusCode rc;
    if (set == 1) {
        rc = SendSet(p, std::string(setKey ? setKey : t.setKey) + Decimal(*field) + "\r", barePrompt, &ms);
        if (rc == 1) {
            Log(p, LOG_DETAIL, "%s %d%s (%d ms)", t.setLine, *field, t.unit, ms);
            return 1;
        }
    } else {
        char reply[kReplyShort];
        uint32_t len = 0;
        rc = Exchange(p, getCommand ? getCommand : t.getCommand, reply, sizeof reply, &len, &ms);
        if (rc > 0) {
            int32_t v = 0;
            if (LoggerReadInt(reply, len, t.afterCR, &v) == 1) {
                *field = v;
                Log(p, LOG_DETAIL, "%s %d%s (%d ms)", t.foundLine, v, t.unit, ms);
                return 1;
            }
            if (t.notFoundLine) Log(p, LOG_DETAIL, "%s (%d ms)", t.notFoundLine, ms);
            rc = t.noValue;
        }
    }
    if (rc < 0) LogFailure(p, t.op, rc, ms);
    return rc;
}

// Five byte values (ports, depths).
StatusCode FiveCommand(SOLQ5_Protocol* p, const char* op, const char* setKey, const char* getCommand,
                       const char* setLine, const char* foundLine, const char* notFoundLine, uint8_t* field, int set) {
    int32_t ms = 0;
    StatusCode rc;
    if (set == 1) {
        std::string cmd = setKey;
        for (int i = 0; i < 5; ++i) cmd += (i ? " " : "") + Decimal(field[i]);
        rc = SendSet(p, cmd + "\r", false, &ms);
        if (rc == 1) {
            Log(p, LOG_DETAIL, "%s %d %d %d %d %d (%d ms)", setLine, field[0], field[1], field[2], field[3], field[4],
                ms);
            return 1;
        }
    } else {
        char reply[kReplyShort];
        uint32_t len = 0;
        rc = Exchange(p, getCommand, reply, sizeof reply, &len, &ms);
        if (rc > 0) {
            uint32_t v[5] = {};
            // Exactly five numbers are needed, each passed through LoggerByteOf into a byte. Fewer
            // leave the field as it was and give ERR_UNEXPECTED_REPLY.
            int n = LoggerReadUnsigned(reply, len, v, 5);
            if (n == 5) {
                for (int i = 0; i < 5; ++i) field[i] = LoggerByteOf(v[i]);
                Log(p, LOG_DETAIL, "%s %d %d %d %d %d (%d ms)", foundLine, field[0], field[1], field[2], field[3],
                    field[4], ms);
                return 1;
            }
            Log(p, LOG_DETAIL, "%s only found %d of %d %s (%d ms)", op, n, 5, notFoundLine, ms);
            rc = ERR_UNEXPECTED_REPLY;
        }
    }
    if (rc < 0) LogFailure(p, op, rc, ms);
    return rc;
}

StatusCode DegreesCommand(SOLQ5_Protocol* p, const char* op, const char* key, const char* what, double* field,
                          int set) {
    if (!field) return ERR_ARGUMENT;
    int32_t ms = 0;
    StatusCode rc;
    if (set == 1) {
        // 0.0 (and a value that is no number) goes out as an empty value.
        std::string value = (*field == 0.0 || std::isnan(*field)) ? std::string() : LoggerFormatDegrees(*field);
        rc = SendSet(p, std::string("set -") + key + " " + value + "\r", false, &ms);
        if (rc == 1) {
            // The log formats *field itself, so an empty value that was sent logs as "+0.00000" or
            // "+nan".
            Log(p, LOG_DETAIL, "%s set %s to %s (%d ms)", op, what, LoggerFormatDegrees(*field).c_str(), ms);
            return 1;
        }
    } else {
        char reply[kReplyShort];
        uint32_t len = 0;
        rc = Exchange(p, std::string("get -") + key + "\r", reply, sizeof reply, &len, &ms);
        if (rc > 0) {
            double v = 0.0;
            if (LoggerReadReal(reply, len, &v) == 1) {
                *field = v;
                Log(p, LOG_DETAIL, "%s found device %s %s (%d ms)", op, what, LoggerFormatDegrees(v).c_str(), ms);
                return 1;
            }
            Log(p, LOG_DETAIL, "%s could not find device %s (%d ms)", op, what, ms);
            // Every failure to read a number maps to ERR_EMPTY_ANSWER, whatever the reply rule
            // said.
            rc = ERR_EMPTY_ANSWER;
        }
    }
    if (rc < 0) LogFailure(p, op, rc, ms);
    return rc;
}

// Old firmware (flag 0) confirms a set with the bare prompt instead of "OK".
bool NewFirmware(const SOLQ5_Protocol* p) { return p->settings.newFirmware != 0; }
// Only a result of exactly 1 opens the gate; 0 or an error from HasCellModem closes it.
bool ModemGate(const SOLQ5_Protocol* p) { return HasCellModem(p) == 1; }

}  // namespace

// ---- the members ---------------------------------------------------------

StatusCode NameCommand(SOLQ5_Protocol* p, char* deviceName, int set, bool* cut) {
    // A device name is one word of at most 8 characters.
    static const TextSetting t{"NameCommand",
                               "set -i ",
                               "get -i\r",
                               9,
                               Rule::Word,
                               kReplyShort,
                               false,
                               "NameCommand set device name to",
                               "NameCommand found device named"};
    if (cut) *cut = false;
    if (!p) return ERR_ARGUMENT;
    if (!deviceName) return ERR_ARGUMENT;
    if (set == 1) {
        // CheckDeviceName sees a NUL-terminated copy of at most nine characters, so a caller's
        // field need not be terminated.
        char name[10];
        std::memcpy(name, deviceName, strnlen(deviceName, 9));
        name[strnlen(deviceName, 9)] = 0;
        StatusCode ok = CheckDeviceName(p, name);
        if (ok < 0) {
            Log(p, LOG_ERROR, "NameCommand: \"%s\" is an illegal device name (error %d)", name, ok);
            return ok;
        }
        // Old firmware confirms with the bare prompt.
        return WriteText(p, t, deviceName, !NewFirmware(p));
    }
    int32_t ms = 0;
    bool wasCut = false;
    StatusCode rc = ReadTextRaw(p, t, t.getCommand, deviceName, &wasCut, &ms);
    if (rc == 1) {
        LogFound(p, t, t.foundLine, deviceName, wasCut, ms, cut);
        return 1;
    }
    // Only the prompt: the logger has no name (not initialised).
    if (rc == ERR_EMPTY_ANSWER) return ERR_NO_DEVICE_NAME;
    if (rc == ERR_UNEXPECTED_REPLY) Log(p, LOG_DETAIL, "NameCommand couldn't find device name (%d ms)", ms);
    if (rc < 0) LogFailure(p, t.op, rc, ms);
    return rc;
}

// Without CAP_EXTENDED no exchange takes place and ERR_FAILED comes back at once.
StatusCode DeviceIDCommand(SOLQ5_Protocol* p, char* deviceId, int set, bool* cut) {
    static const TextSetting t{"DeviceIDCommand",
                               "set -devid ",
                               "get -devid\r",
                               9,
                               Rule::Text,
                               kReplyShort,
                               false,
                               "DeviceIDCommand set DeviceID to",
                               "DeviceIDCommand found DeviceID"};
    if (cut) *cut = false;
    if (!p) return ERR_ARGUMENT;
    if (!Has(p, CAP_EXTENDED)) return ERR_FAILED;
    return TextCommand(p, t, deviceId, set, cut);
}

StatusCode ReportCommand(SOLQ5_Protocol* p, int32_t* reportMode, int set) {
    static const IntSetting t{"ReportCommand",
                              "set -report ",
                              "get -report\r",
                              0,
                              ERR_UNEXPECTED_REPLY,
                              "ReportCommand set report mode to",
                              "ReportCommand found device report mode",
                              "ReportCommand could not find device report mode",
                              ""};
    if (!p) return ERR_ARGUMENT;
    if (!Has(p, CAP_EXTENDED)) return ERR_FAILED;
    return IntCommand(p, t, reportMode, set);
}

// Without CAP_EXTENDED, a read fills all five depths with 255 before failing; a set leaves them
// alone.
StatusCode DepthCommand(SOLQ5_Protocol* p, uint8_t* depths, int set) {
    if (!p) return ERR_ARGUMENT;
    if (!depths) return ERR_ARGUMENT;
    if (!Has(p, CAP_EXTENDED)) {
        if (set != 1) std::memset(depths, 255, 5);
        return ERR_FAILED;
    }
    return FiveCommand(p, "DepthCommand", "set -depth ", "get -depth\r", "DepthCommand set depths to",
                       "DepthCommand: depths are", "port depths", depths, set);
}

// A site name may have 25 characters, which the Text rule reads from the start of the reply.
StatusCode SiteCommand(SOLQ5_Protocol* p, char* site, int set, bool* cut) {
    static const TextSetting t{"SiteCommand",
                               "set -site ",
                               "get -site\r",
                               26,
                               Rule::Text,
                               kReplyShort,
                               false,
                               "SiteCommand set site to",
                               "SiteCommand found site name"};
    if (cut) *cut = false;
    if (!p) return ERR_ARGUMENT;
    if (!Has(p, CAP_EXTENDED)) return ERR_FAILED;
    return TextCommand(p, t, site, set, cut);
}

StatusCode LatitudeCommand(SOLQ5_Protocol* p, double* latitude, int set) {
    if (!p) return ERR_ARGUMENT;
    if (!Has(p, CAP_GEO)) return ERR_FAILED;
    return DegreesCommand(p, "LatitudeCommand", "lat", "latitude", latitude, set);
}

StatusCode LongitudeCommand(SOLQ5_Protocol* p, double* longitude, int set) {
    if (!p) return ERR_ARGUMENT;
    if (!Has(p, CAP_GEO)) return ERR_FAILED;
    return DegreesCommand(p, "LongitudeCommand", "long", "longitude", longitude, set);
}

// The argument checks run in order: protocol, capability, then field.
StatusCode TimeZoneCommand(SOLQ5_Protocol* p, int32_t* timeZone, int set) {
    static const IntSetting t{"TimeZoneCommand",
                              "set -tz ",
                              "get -tz\r",
                              0,
                              ERR_UNEXPECTED_REPLY,
                              "TimeZoneCommand set time zone to",
                              "TimeZoneCommand found device time zone",
                              "TimeZoneCommand could not find device time zone",
                              ""};
    if (!p) return ERR_ARGUMENT;
    if (!Has(p, CAP_EXTENDED)) return ERR_FAILED;
    if (!timeZone) return ERR_ARGUMENT;
    // -2: the computer's own zone, in quarter hours (truncated toward zero).
    if (set == 1 && *timeZone == -2) *timeZone = VSUtcOffset() / 900;
    return IntCommand(p, t, timeZone, set);
}

// Any firmware can read the serial number; only new firmware may set it.
StatusCode SNCommand(SOLQ5_Protocol* p, char* serialNumber, int set, bool* cut) {
    static const TextSetting t{"SNCommand",
                               "set -sn ",
                               "get -sn\r",
                               16,
                               Rule::Line,
                               kReplyShort,
                               false,
                               "SNCommand set device serial number to",
                               "SNCommand found device serial number"};
    if (cut) *cut = false;
    if (!p) return ERR_ARGUMENT;
    if (set == 1 && !NewFirmware(p)) return ERR_FAILED;
    return TextCommand(p, t, serialNumber, set, cut);
}

StatusCode WakeCommand(SOLQ5_Protocol* p, int32_t* interval, int set) {
    static const IntSetting t{"WakeCommand",
                              "set -w ",
                              "get -w\r",
                              1,
                              ERR_UNEXPECTED_REPLY,
                              "WakeCommand set device measurment interval to",
                              "WakeCommand found device measurement interval",
                              "WakeCommand could not find device measurement interval",
                              ""};
    if (!p) return ERR_ARGUMENT;
    if (!Has(p, CAP_INTERVAL)) return ERR_FAILED;
    if (!interval) return ERR_ARGUMENT;
    // A negative interval is refused before anything is sent, and logged as a failure.
    if (set == 1 && *interval < 0) {
        LogFailure(p, t.op, ERR_VALUE, 0);
        return ERR_VALUE;
    }
    return IntCommand(p, t, interval, set, !NewFirmware(p));
}

StatusCode PADCCommand(SOLQ5_Protocol* p, int32_t* padc, int set) {
    static const IntSetting t{"PADCCommand",
                              "set -padc ",
                              "get -padc\r",
                              1,
                              ERR_UNEXPECTED_REPLY,
                              "PADCCommand set device PADC",
                              "PADCCommand found device PADC",
                              "PADCCommand could not find device PADC value",
                              " Hz"};
    if (!p) return ERR_ARGUMENT;
    if (!Has(p, CAP_INTERVAL)) return ERR_FAILED;
    if (!padc) return ERR_ARGUMENT;
    const bool old = !NewFirmware(p);
    // Old firmware below 1.65 cannot report its PADC frequency.
    if (old && p->settings.version < 165) {
        *padc = -1;
        return ERR_FAILED;
    }
    if (set == 1 && *padc < 0) {
        LogFailure(p, t.op, ERR_VALUE, 0);
        return ERR_VALUE;
    }
    // Old firmware uses "set -p " and "hertz\r" and confirms with the bare prompt; its number is
    // read after the first CR as well.
    if (old) return IntCommand(p, t, padc, set, true, "set -p ", "hertz\r");
    return IntCommand(p, t, padc, set);
}

StatusCode PortsCommand(SOLQ5_Protocol* p, uint8_t* ports, int set) {
    if (!p) return ERR_ARGUMENT;
    if (!ports) return ERR_ARGUMENT;
    // Without CAP_PORTS, a read reports all five ports as 0 before failing.
    if (!Has(p, CAP_PORTS)) {
        if (set != 1) std::memset(ports, 0, 5);
        return ERR_FAILED;
    }
    return FiveCommand(p, "PortsCommand", "set -ports ", "get -ports\r", "PortsCommand set ports to",
                       "PortsCommand: ports are", "ports", ports, set);
}

// A set needs CAP_EXTENDED and the TRAIT_KNOWN bit. A read chooses the first source that applies:
// the fixed Survane trait, the logger's own trait command, no radio capability, a radio link, and
// last a radio version query.
StatusCode TraitCommand(SOLQ5_Protocol* p, int32_t* trait, int set) {
    if (!p) return ERR_ARGUMENT;
    if (!trait) return ERR_ARGUMENT;
    int32_t ms = 0;
    if (set == 1) {
        if (!Has(p, CAP_EXTENDED)) return ERR_SETTING_REFUSED;
        if (!(*trait & TRAIT_KNOWN)) {
            LogFailure(p, "TraitCommand", ERR_VALUE, 0);
            return ERR_VALUE;
        }
        // Sends the low byte inverted: a low byte of 2 goes out as 253.
        StatusCode rc = SendSet(p, "set -trait " + Decimal(255 - (*trait & 0xFF)) + "\r", false, &ms);
        if (rc == 1) {
            Log(p, LOG_DETAIL, "TraitCommand set trait to %d (%d ms)", *trait, ms);
            return 1;
        }
        if (rc < 0) LogFailure(p, "TraitCommand", rc, ms);
        return rc;
    }
    if (p->settings.modelCode == MODEL_VS) {
        *trait = kTraitRadioOnly;
        Log(p, LOG_DETAIL, "TraitCommand: set trait to %d for Survane", *trait);
        return 1;
    }
    if (Has(p, CAP_TRAIT)) {
        char reply[kReplyShort];
        uint32_t len = 0;
        StatusCode rc = Exchange(p, "get -trait\r", reply, sizeof reply, &len, &ms);
        if (rc > 0) {
            const char* end = ReplyEnd(reply, reply + len);
            int64_t v = 0;
            // The logger reports one byte; anything else is no trait.
            if (ReplyReadInt(reply, end, 0, 255, &v)) {
                *trait = static_cast<int32_t>(255 - v) | TRAIT_KNOWN;
                Log(p, LOG_DETAIL, "TraitCommand: found %d (%d ms)", *trait, ms);
                return 1;
            }
            rc = ERR_UNEXPECTED_REPLY;
        }
        if (rc < 0) LogFailure(p, "TraitCommand", rc, ms);
        return rc;
    }
    if (!Has(p, CAP_RADIO)) {
        *trait = TRAIT_KNOWN;
        return 1;
    }
    if (p->connection.linkKind == LINK_RADIO) {
        *trait = kTraitRadioOnly;
        Log(p, LOG_DETAIL, "TraitCommand (emulated): knows %d", *trait);
        return 1;
    }
    // No trait command: a radio version read tells whether there is a radio.
    char rver[9] = {};
    SettingsMask mask = SETTING_RVER;
    // A radio version that is read back sets the SETTING_RVER bit in the mask, which marks the
    // logger as carrying a radio.
    StatusCode rc = MSRadioCommand(p, nullptr, nullptr, rver, 0, &mask);
    *trait = (rc >= 0 && (mask & SETTING_RVER)) ? kTraitRadioOnly : TRAIT_KNOWN;
    // On a failed query the trait already reads TRAIT_KNOWN, and 0 is returned without a log line.
    if (rc < 0) return 0;
    Log(p, LOG_DETAIL, "TraitCommand (emulated): found %d", *trait);
    return 1;
}

StatusCode RmodeCommand(SOLQ5_Protocol* p, uint32_t* rmode, int set) {
    static const IntSetting t{"RmodeCommand",
                              "set -r ",
                              "get -r\r",
                              0,
                              ERR_UNEXPECTED_REPLY,
                              "RmodeCommand set rmode to",
                              "RmodeCommand found rmode",
                              "RmodeCommand could not find device rmode",
                              ""};
    if (!p) return ERR_ARGUMENT;
    if (!Has(p, CAP_RMODE)) return ERR_FAILED;
    if (!rmode) return ERR_ARGUMENT;
    // The value travels as int32_t and is written back even on failure; a failed read leaves its
    // bits unchanged.
    int32_t v = static_cast<int32_t>(*rmode);
    StatusCode rc = IntCommand(p, t, &v, set, !NewFirmware(p));
    *rmode = static_cast<uint32_t>(v);
    return rc;
}

StatusCode DataParameterCommand(SOLQ5_Protocol* p, int32_t* dataParameter, int set) {
    static const IntSetting t{"DataParameterCommand",
                              "set -data ",
                              "get -data\r",
                              0,
                              ERR_UNEXPECTED_REPLY,
                              "DataParameterCommand set data parameter to",
                              "DataParameterCommand found data parameter",
                              "DataParameterCommand could not find device data parameter",
                              ""};
    if (!p) return ERR_ARGUMENT;
    if (!Has(p, CAP_DATAPARAM)) return ERR_FAILED;
    return IntCommand(p, t, dataParameter, set);
}

StatusCode VornBuildCommand(SOLQ5_Protocol* p, char* vornBuild, int set, bool* cut) {
    static const TextSetting t{"VornBuildCommand",
                               "set -build ",
                               "get -build\r",
                               17,
                               Rule::Line,
                               kReplyShort,
                               false,
                               "VornBuildCommand set VornBuild number to",
                               "VornBuildCommand found VornBuild info"};
    if (cut) *cut = false;
    if (!p) return ERR_ARGUMENT;
    if (!Has(p, CAP_BUILD)) return ERR_FAILED;
    if (!vornBuild) return ERR_ARGUMENT;
    if (set == 1) return WriteText(p, t, vornBuild, false);
    // A prompt where the line should start is no value; the field keeps what it had.
    char line[17];
    std::memcpy(line, vornBuild, sizeof line);
    int32_t ms = 0;
    bool wasCut = false;
    StatusCode rc = ReadTextRaw(p, t, t.getCommand, line, &wasCut, &ms);
    // The Line rule returns a prompt as text, so a value starting with '>' is taken as no answer.
    if (rc == 1 && line[0] == '>') rc = ERR_EMPTY_ANSWER;
    if (rc == 1) {
        std::memcpy(vornBuild, line, sizeof line);
        LogFound(p, t, t.foundLine, vornBuild, wasCut, ms, cut);
        return 1;
    }
    // Only an unexpected reply clears the field; an empty answer keeps the old value.
    if (rc == ERR_UNEXPECTED_REPLY) vornBuild[0] = 0;
    if (rc < 0) LogFailure(p, t.op, rc, ms);
    return rc;
}

StatusCode ADCcalCommand(SOLQ5_Protocol* p, int calibration, uint8_t* slopes, uint8_t* offsets, int set) {
    if (!p) return ERR_ARGUMENT;
    if (!slopes || !offsets) return ERR_ARGUMENT;
    if (!Has(p, CAP_ADCCAL)) return ERR_FAILED;
    if (calibration != 1 && calibration != 2) return ERR_VALUE;
    // Calibration 1 uses the "-adc30" key and 2 uses "-adc15"; any other number is refused before
    // anything is sent.
    const char* key = calibration == 1 ? "-adc30" : "-adc15";
    // Loggers with the short capability hold one pair; the others hold five.
    const int pairs = Has(p, CAP_ADCCAL_SHORT) ? 1 : 5;
    int32_t ms = 0;
    StatusCode rc;
    if (set == 1) {
        unsigned sum = 0;
        std::string cmd = std::string("set ") + key;
        for (int i = 0; i < pairs; ++i) {
            cmd += " " + std::to_string(slopes[i]) + " " + std::to_string(offsets[i]);
            sum += slopes[i] + offsets[i];
        }
        // The check is the sum modulo 256: one pair (100, 200) sums to 300 and sends "set -adc30
        // 100 200 44\r".
        const unsigned check = sum % 256;
        cmd += " " + std::to_string(check) + "\r";
        rc = SendSet(p, cmd, false, &ms);
        if (rc == 1) {
            // The log prints five pairs whatever `pairs` is, so both arrays must hold five bytes.
            Log(p, LOG_DETAIL, "ADCcalCommand set %s %u %u %u %u %u %u %u %u %u %u %u (%d ms)", key, slopes[0],
                offsets[0], slopes[1], offsets[1], slopes[2], offsets[2], slopes[3], offsets[3], slopes[4], offsets[4],
                check, ms);
            return 1;
        }
    } else {
        char reply[kReplyADC];
        uint32_t len = 0;
        rc = Exchange(p, std::string("get ") + key + "\r", reply, sizeof reply, &len, &ms);
        if (rc > 0) {
            int count = 0;
            uint32_t check = 0;
            rc = LoggerReadADC(reply, len, pairs, slopes, offsets, &count, &check);
            if (rc == ERR_UNEXPECTED_REPLY) {
                Log(p, LOG_DETAIL, "ADCcalCommand only found %d of %d cal %s factors (%d ms)", count, 11, key, ms);
            } else {
                Log(p, LOG_DETAIL, "ADCcalCommand found (%s) %s %u %u %u %u %u %u %u %u %u %u %u (%d ms)",
                    rc == 1 ? "valid" : "not valid", key, slopes[0], offsets[0], slopes[1], offsets[1], slopes[2],
                    offsets[2], slopes[3], offsets[3], slopes[4], offsets[4], check, ms);
                if (rc == 1) return 1;
            }
        }
    }
    if (rc < 0) Log(p, LOG_ERROR, "ADCcalCommand (%s) failed with error %d (%d ms)", key, rc, ms);
    return rc;
}

// The access point name may have 35 characters and needs a cell modem.
StatusCode APNCommand(SOLQ5_Protocol* p, char* apn, int set, bool* cut) {
    static const TextSetting t{"APNCommand",
                               "set -apn ",
                               "get -apn\r",
                               36,
                               Rule::Text,
                               kReplyAccessPoint,
                               false,
                               "APNCommand set APN to",
                               "APNCommand found APN"};
    if (cut) *cut = false;
    if (!p) return ERR_ARGUMENT;
    if (!ModemGate(p)) return ERR_FAILED;
    return TextCommand(p, t, apn, set, cut);
}

StatusCode APNUserCommand(SOLQ5_Protocol* p, char* apnUser, int set, bool* cut) {
    static const TextSetting t{"APNUserCommand",
                               "set -user ",
                               "get -user\r",
                               36,
                               Rule::Text,
                               kReplyAccessPoint,
                               false,
                               "APNUserCommand set APN user name to",
                               "APNUserCommand found APN user name"};
    if (cut) *cut = false;
    if (!p) return ERR_ARGUMENT;
    if (!ModemGate(p)) return ERR_FAILED;
    return TextCommand(p, t, apnUser, set, cut);
}

StatusCode APNPasswdCommand(SOLQ5_Protocol* p, char* apnPassword, int set, bool* cut) {
    // Marked secret, so the password never appears in log lines.
    static const TextSetting t{"APNPasswdCommand",
                               "set -passwd ",
                               "get -passwd\r",
                               36,
                               Rule::Text,
                               kReplyAccessPoint,
                               true,
                               "APNPasswdCommand set APN password to",
                               "APNPasswdCommand found APN password"};
    if (cut) *cut = false;
    if (!p) return ERR_ARGUMENT;
    if (!ModemGate(p)) return ERR_FAILED;
    return TextCommand(p, t, apnPassword, set, cut);
}

StatusCode AuthKeyCommand(SOLQ5_Protocol* p, char* authKey, int set, bool* cut) {
    static const TextSetting t{"AuthKeyCommand",
                               "set -authkey ",
                               "get -authkey\r",
                               33,
                               Rule::Text,
                               kReplyAccessPoint,
                               true,
                               "AuthKeyCommand set authkey to",
                               "AuthKeyCommand found authkey"};
    if (cut) *cut = false;
    if (!p) return ERR_ARGUMENT;
    if (!ModemGate(p)) return ERR_FAILED;
    if (!authKey) return ERR_ARGUMENT;
    if (set == 1) {
        // A set needs exactly 32 hex digits. The 33rd byte is overwritten with NUL, so the
        // caller's buffer must hold 33 bytes, and a NUL earlier than that fails the hex test.
        authKey[32] = 0;
        for (int i = 0; i < 32; ++i) {
            unsigned char c = static_cast<unsigned char>(authKey[i]);
            bool hex = plat::AsciiIsXDigit(c);
            if (!hex) {
                LogFailure(p, t.op, ERR_VALUE, 0);
                return ERR_VALUE;
            }
        }
        return WriteText(p, t, authKey, false);
    }
    int32_t ms = 0;
    bool wasCut = false;
    StatusCode rc = ReadTextRaw(p, t, t.getCommand, authKey, &wasCut, &ms);
    if (rc == 1) {
        LogFound(p, t, t.foundLine, authKey, wasCut, ms, cut);
        return 1;
    }
    // On ERR_REFUSED the key is read again as "teakey". Both exchanges' times are added, and the
    // found line names the older key.
    if (rc == ERR_REFUSED) {
        // Older firmware keeps the key under its former name.
        int32_t more = 0;
        rc = ReadTextRaw(p, t, "get -teakey\r", authKey, &wasCut, &more);
        ms += more;
        if (rc == 1) {
            LogFound(p, t, "AuthKeyCommand found authkey (as teakey)", authKey, wasCut, ms, cut);
            return 1;
        }
    }
    if (rc < 0) LogFailure(p, t.op, rc, ms);
    return rc;
}

// A host name may have 63 characters, read from a reply of up to 96 bytes.
StatusCode HostCommand(SOLQ5_Protocol* p, char* host, int set, bool* cut) {
    static const TextSetting t{"HostCommand",
                               "set -host ",
                               "get -host\r",
                               64,
                               Rule::Text,
                               kReplyHost,
                               false,
                               "HostCommand set remote host name to",
                               "HostCommand found the remote host name"};
    if (cut) *cut = false;
    if (!p) return ERR_ARGUMENT;
    if (!ModemGate(p)) return ERR_FAILED;
    return TextCommand(p, t, host, set, cut);
}

StatusCode IPPortCommand(SOLQ5_Protocol* p, int32_t* ipPort, int set) {
    // A reply without a number gives ERR_EMPTY_ANSWER instead of an unexpected reply.
    static const IntSetting t{"IPPortCommand",
                              "set -ipport ",
                              "get -ipport\r",
                              0,
                              ERR_EMPTY_ANSWER,
                              "IPPortCommand set ipport to",
                              "IPPortCommand found device ipport",
                              "IPPortCommand could not find device ipport",
                              ""};
    if (!p) return ERR_ARGUMENT;
    if (!ModemGate(p)) return ERR_FAILED;
    return IntCommand(p, t, ipPort, set);
}
