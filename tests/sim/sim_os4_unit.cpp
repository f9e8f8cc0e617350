/*
 * Keeps an Ostrale 4 unit's state between runs of the simulator. FormatOs4State writes the line
 * format that ParseOs4State reads back, and ReadOs4StateFile and WriteOs4StateFile move that text
 * through a file. Os4Unit builds the firmware and loader far ends from a state and reports a state
 * back. A state with inLoader set carries only its version, and the parser refuses one that also
 * holds settings or records. The unit shares its erased-at-start flag with a wrapper around the
 * loader's restart handler, so a restart into new firmware decides which far end the next power-up
 * gets.
 */
#include "sim/sim_os4_unit.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "sim/sim_loader.h"
#include "sim/sim_os4.h"

namespace sim {
namespace {

constexpr const char* kHeader = "vornsim os4 state 1";
// The reader checks this cap while reading and the parser checks it again on the text, so an
// oversized file is refused before all of it is in memory.
constexpr size_t kMaxFile = 256 * 1024;
constexpr size_t kMaxText = 256;  // one value or record, decoded
constexpr size_t kMaxVersion = 64;
constexpr size_t kMaxKey = 16;
constexpr size_t kMaxValues = 64;
constexpr size_t kMaxRecords = 256;  // per list

// Always returns false, so a failing check can return it directly; a null error drops the message.
bool Fail(std::string* error, std::string why) {
    if (error) *error = std::move(why);
    return false;
}

// Keeps printable ASCII as it is and writes every other byte, and the backslash itself, as \xHH in
// upper-case hex. For example, a tab becomes \x09 and '\' becomes \x5C, so each record stays on
// one line and Unescape reads it back exactly.
std::string Escape(std::string_view text) {
    std::string out;
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c >= 0x20 && c <= 0x7E && c != '\\') {
            out += ch;
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
    }
    return out;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Reverses Escape: a '\' must be followed by 'x' and two hex digits of either case, and raw bytes
// outside printable ASCII are refused. The decoded length is checked after each character, so an
// overlong text stops at maxLen + 1.
bool Unescape(std::string_view text, size_t maxLen, std::string* out, std::string* why) {
    out->clear();
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c > 0x7E) return Fail(why, "a byte outside printable ASCII (write it \\xHH)");
        if (c == '\\') {
            // i + 3 < size means all three characters after the '\' exist; for the three-character
            // text \x4 it is false at i = 0, and the escape is refused.
            const bool whole = i + 3 < text.size();
            const int hi = whole ? HexDigit(text[i + 2]) : -1;
            const int lo = whole ? HexDigit(text[i + 3]) : -1;
            if (!whole || text[i + 1] != 'x' || hi < 0 || lo < 0) return Fail(why, "a '\\' that does not start \\xHH");
            *out += static_cast<char>(hi * 16 + lo);
            // Skips the 'x' and both digits; the loop's ++i then moves past the last one.
            i += 3;
        } else {
            *out += static_cast<char>(c);
        }
        if (out->size() > maxLen) return Fail(why, "longer than " + std::to_string(maxLen) + " characters");
    }
    return true;
}

bool ValidKey(std::string_view key) {
    // Keys are 1 to 16 lower-case letters and digits, so a key never holds the blank that ends it
    // on a value line.
    if (key.empty() || key.size() > kMaxKey) return false;
    for (char c : key)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
    return true;
}

// A missing key shows as an empty quoted text rather than failing.
std::string Quoted(const std::map<std::string, std::string>& values, const std::string& key) {
    auto it = values.find(key);
    return "\"" + Escape(it == values.end() ? std::string() : it->second) + "\"";
}

}  // namespace

Os4State NewOs4State(const std::string& version) {
    Os4Instrument fresh;
    Os4State s;
    // An empty version keeps the fresh instrument's own; settings and records always come from a
    // fresh instrument.
    s.version = version.empty() ? fresh.profile.version : version;
    s.values = fresh.profile.values;
    s.eqn = fresh.eqn;
    s.user = fresh.user;
    return s;
}

std::string FormatOs4State(const Os4State& s) {
    std::string out = std::string(kHeader) + "\n";
    out += std::string("loader ") + (s.inLoader ? "1" : "0") + "\n";
    out += "version " + Escape(s.version) + "\n";
    // A unit in its loader writes only its header, loader and version lines, which is all that
    // ParseOs4State accepts for such a unit.
    if (s.inLoader) return out;  // its settings went with the erase
    for (const auto& [key, value] : s.values) out += "value " + key + " " + Escape(value) + "\n";
    for (const std::string& e : s.eqn) out += "eqn " + Escape(e) + "\n";
    for (const std::string& u : s.user) out += "user " + Escape(u) + "\n";
    return out;
}

bool ParseOs4State(std::string_view text, Os4State* out, std::string* error) {
    if (text.size() > kMaxFile) return Fail(error, "larger than " + std::to_string(kMaxFile) + " bytes");
    // Requiring a final newline means every line, the last one included, ends in '\n', so the find
    // for each line below never returns npos.
    if (text.empty() || text.back() != '\n') return Fail(error, "the last line has no line end (cut short?)");
    Os4State s;
    bool sawLoader = false;
    bool sawVersion = false;
    size_t lineNo = 0;
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t end = text.find('\n', pos);
        const std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        ++lineNo;
        const std::string where = "line " + std::to_string(lineNo) + ": ";
        if (lineNo == 1) {
            // The first line must be exactly the header; nothing may come before it.
            if (line != kHeader) return Fail(error, where + "not \"" + kHeader + "\": no vornsim state file");
            continue;
        }
        // Every later line is a word, one blank and its text; an empty line or one without a blank
        // is refused.
        const size_t blank = line.find(' ');
        const std::string_view word = line.substr(0, blank);
        const std::string_view rest = blank == std::string_view::npos ? std::string_view() : line.substr(blank + 1);
        if (blank == std::string_view::npos)
            return Fail(error, where + "\"" + Escape(line.substr(0, 32)) + "\" is no word, a blank and its text");
        std::string why;
        std::string decoded;
        if (word == "loader") {
            if (sawLoader) return Fail(error, where + "a second loader line");
            if (rest != "0" && rest != "1") return Fail(error, where + "loader is 0 or 1");
            s.inLoader = rest == "1";
            sawLoader = true;
        } else if (word == "version") {
            if (sawVersion) return Fail(error, where + "a second version line");
            if (!Unescape(rest, kMaxVersion, &decoded, &why)) return Fail(error, where + "the version: " + why);
            if (decoded.empty()) return Fail(error, where + "an empty version");
            s.version = decoded;
            sawVersion = true;
        } else if (word == "value") {
            // The key runs to the first blank after the word, and everything past it, blanks
            // included, is the escaped text. For example, "value sn A 1" gives key sn and text "A
            // 1".
            const size_t keyEnd = rest.find(' ');
            if (keyEnd == std::string_view::npos || !ValidKey(rest.substr(0, keyEnd)))
                return Fail(error, where + "value takes a key of up to 16 of a-z and 0-9, a blank and its text");
            const std::string key(rest.substr(0, keyEnd));
            if (!Unescape(rest.substr(keyEnd + 1), kMaxText, &decoded, &why))
                return Fail(error, where + "the value of " + key + ": " + why);
            // A repeated key is refused rather than overwriting the first. The count is checked
            // after insertion, so the 65th distinct key fails.
            if (!s.values.emplace(key, decoded).second) return Fail(error, where + "a second value of " + key);
            if (s.values.size() > kMaxValues) return Fail(error, where + "more than 64 values");
        } else if (word == "eqn" || word == "user") {
            // eqn and user records keep their file order and may repeat.
            std::vector<std::string>& list = word == "eqn" ? s.eqn : s.user;
            if (!Unescape(rest, kMaxText, &decoded, &why))
                return Fail(error, where + "the " + std::string(word) + " record: " + why);
            list.push_back(decoded);
            if (list.size() > kMaxRecords)
                return Fail(error,
                            where + "more than " + std::to_string(kMaxRecords) + " " + std::string(word) + " records");
        } else {
            return Fail(error, where + "unknown word \"" + Escape(word.substr(0, 32)) +
                                   "\" (loader, version, value, eqn or user)");
        }
    }
    // Lines after the header may come in any order, but loader and version must each appear
    // exactly once.
    if (!sawLoader || !sawVersion) return Fail(error, "no loader line or no version line");
    if (s.inLoader && (!s.values.empty() || !s.eqn.empty() || !s.user.empty()))
        return Fail(error, "a unit in its loader holds no settings or records: its firmware is erased");
    *out = std::move(s);
    return true;
}

bool ReadOs4StateFile(const std::string& path, Os4State* out, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return Fail(error, "cannot open it: " + std::string(std::strerror(errno)));
    std::string text;
    char chunk[4096];
    // Loops until a read yields nothing. The last, short chunk still fails read() but has a
    // positive gcount, so it is appended too.
    while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
        text.append(chunk, static_cast<size_t>(in.gcount()));
        if (text.size() > kMaxFile) return Fail(error, "larger than " + std::to_string(kMaxFile) + " bytes");
    }
    // bad() tells a read error apart from the ordinary end of file, which also leaves the stream
    // failed.
    if (in.bad()) return Fail(error, "cannot read it");
    return ParseOs4State(text, out, error);
}

bool WriteOs4StateFile(const std::string& path, const Os4State& state, std::string* error) {
    // The text goes to path + ".new" first and is renamed over path only once fully written and
    // flushed, so a failed write leaves the old file untouched.
    const std::string temp = path + ".new";
    const std::string text = FormatOs4State(state);
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out) return Fail(error, "cannot write " + temp + ": " + std::strerror(errno));
        out << text;
        out.flush();
        // Checks the stream after the flush, so a failed write is reported before any rename.
        if (!out) return Fail(error, "cannot write " + temp);
    }
    if (std::rename(temp.c_str(), path.c_str()) != 0) {
        // errno is saved before remove, which may change it.
        const std::string why = std::strerror(errno);
        std::remove(temp.c_str());
        return Fail(error, "cannot rename " + temp + ": " + why);
    }
    return true;
}

std::string DescribeOs4State(const Os4State& s) {
    // A loader-only state omits the version and values, since it carries no settings to show.
    if (s.inLoader) return "only its loader answers (firmware erased)";
    return "firmware \"" + Escape(s.version) + "\", sn " + Quoted(s.values, "sn") + ", config " +
           Quoted(s.values, "config") + ", tadj " + Quoted(s.values, "tadj") + ", " + std::to_string(s.eqn.size()) +
           " equations, " + std::to_string(s.user.size()) + " user records";
}

// A state in its loader starts the loader Waiting and calls takeFirmwareDefaults instead of
// copying saved settings, which such a state does not have; otherwise the saved values and records
// are copied in.
Os4Unit::Os4Unit(const Os4State& s)
    : os4(std::make_shared<Os4Instrument>()), erasedAtStart_(std::make_shared<bool>(s.inLoader)) {
    LoaderConfig c;
    if (s.inLoader) c.start = LoaderState::Waiting;
    loader = std::make_shared<LoaderFarEnd>(c);
    os4->profile.version = s.version;
    if (s.inLoader) {
        os4->takeFirmwareDefaults();
    } else {
        os4->profile.values = s.values;
        os4->eqn = s.eqn;
        os4->user = s.user;
    }
    AttachLoader(os4, loader);
    DefaultsAtRestart(os4, *loader);
    // New firmware runs: what was erased before is programmed again.
    auto restart = loader->onRestart;
    // The flag is shared so the handler still has it if the loader outlives this unit. self is a
    // raw pointer because the handler is stored inside that loader, and holding its shared_ptr
    // there would keep the loader alive through itself.
    std::shared_ptr<bool> erased = erasedAtStart_;
    LoaderFarEnd* self = loader.get();
    // Wraps whatever handler was set before: a restart clears the erased flag and the erased
    // segments first, then runs the earlier handler, so powerUp() and state() afterwards treat the
    // unit as running firmware.
    loader->onRestart = [restart, erased, self](Link& link, const std::string& version) {
        *erased = false;
        self->erasedSegments.clear();
        if (restart) restart(link, version);
    };
}

std::shared_ptr<FarEnd> Os4Unit::powerUp() const {
    // A unit whose firmware was gone at power-up answers with its loader until a restart clears
    // the flag.
    if (*erasedAtStart_) return loader;
    return os4;
}

// Follows the same choice as powerUp: the loader's baud while erased, otherwise the firmware
// profile's baud.
uint32_t Os4Unit::powerUpBaud() const { return *erasedAtStart_ ? loader->config.loaderBaud : os4->profile.baud; }

Os4State Os4Unit::state(const std::shared_ptr<FarEnd>& current) const {
    Os4State s;
    // Only an erase leaves the unit to its loader: after a bare "boot" the
    // firmware starts again at the next power-up.
    const bool loaderAnswers = current == loader && loader->state != LoaderState::Firmware;
    // The loader counts only if it is the answering far end, is not back in firmware, and the
    // firmware is really gone, either at start or through segments erased this run. For example,
    // after "boot" with no erase, erasedSegments is empty and the state says firmware.
    s.inLoader = loaderAnswers && (*erasedAtStart_ || !loader->erasedSegments.empty());
    // The version is kept even for a loader state, so the next run still has it.
    s.version = os4->profile.version;
    if (!s.inLoader) {
        s.values = os4->profile.values;
        s.eqn = os4->eqn;
        s.user = os4->user;
    }
    return s;
}

}  // namespace sim
