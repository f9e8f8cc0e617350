/*
 * Simulates the data loggers. A LoggerStore holds the settings, LoggerFeatures decides which keys
 * a model accepts, and LoggerSim answers "get -key" and "set -key value" against them. New
 * firmware routes get and set through handle, where modem keys answer "Unsupported" if hasModem()
 * is false. Old firmware goes through handleOld, which answers show, hertz and term, and after
 * term passes lines to handleModule for AT commands until the next term. snapshot reads the
 * settings back for tests, and MakeLogger builds a logger by model name with its profile and key
 * set.
 */
#include "sim/sim_logger.h"

#include <charconv>
#include <cstdio>
#include <string_view>

#include "sim/sim_instrument_profiles.h"

namespace sim {
namespace {

// These modem settings answer "Unsupported" instead of a value on a logger whose hasModem() is
// false.
const std::set<std::string> kModemKeys = {"apn", "user", "passwd", "authkey", "teakey", "host", "ipport"};

// A sign is taken only in base 10, and the whole text must be digits; the magnitude must fit
// 0x7FFFFFFF, so "-2147483648" and hex "FFFFFFFF" are refused.
bool ToInt(std::string_view s, int* out, int base = 10) {
    if (s.empty()) return false;
    bool negative = false;
    if (base == 10 && (s[0] == '-' || s[0] == '+')) {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    long long v = 0;
    auto res = std::from_chars(s.data(), s.data() + s.size(), v, base);
    if (res.ec != std::errc() || res.ptr != s.data() + s.size() || v > 0x7FFFFFFF) return false;
    *out = static_cast<int>(negative ? -v : v);
    return true;
}

// Splits on spaces only, skipping runs of them, so tabs stay inside words. Example: " 1  2 3"
// gives "1", "2", "3".
std::vector<std::string> Words(std::string_view s) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && s[i] == ' ') ++i;
        size_t j = i;
        while (j < s.size() && s[j] != ' ') ++j;
        if (j > i) out.emplace_back(s.substr(i, j - i));
        i = j;
    }
    return out;
}

std::string Hex(int v) {
    char buf[16];
    // Prints uppercase without leading zeros; a negative value is printed as its unsigned
    // conversion.
    std::snprintf(buf, sizeof buf, "%X", static_cast<unsigned>(v));
    return buf;
}

std::string Join(const int* v, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += (i ? " " : "") + std::to_string(v[i]);
    return out;
}

// Needs exactly n words, each an int; v is filled word by word, so a failure partway leaves the
// earlier entries already overwritten.
bool ReadInts(std::string_view s, int* v, int n) {
    std::vector<std::string> w = Words(s);
    if (static_cast<int>(w.size()) != n) return false;
    for (int i = 0; i < n; ++i)
        if (!ToInt(w[i], &v[i])) return false;
    return true;
}

}  // namespace

LoggerStore OtherLoggerStore() {
    LoggerStore s;
    s.name = "BLANK";
    s.sn = "SN-9999";
    s.devid = "DEV99999";
    s.report = 0;
    s.depths = {1, 1, 1, 1, 1};
    s.site = "Nowhere";
    s.lat = "";
    s.lon = "";
    s.tz = 0;
    s.interval = 60;
    s.padc = 10;
    s.ports = {0, 0, 0, 0, 0};
    s.traitByte = 254;  // radio only: the cellular settings stay closed until the trait is written
    s.rmode = 0;
    s.data = 0;
    s.build = "B0";
    s.adc30 = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    s.adc15 = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    s.apn = "none";
    s.user = "none";
    s.passwd = "none";
    s.authkey = "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF";
    s.host = "none";
    s.ipport = 1;
    s.rch = 0;
    s.rsch = 0;
    return s;
}

LoggerSim::LoggerSim(Profile p, LoggerFeatures f, LoggerStore s)
    : TextInstrument(std::move(p)), store(std::move(s)), features(std::move(f)) {}

void LoggerSim::loseAnswer(const std::string& command, int attempts) {
    // Builds attempts silence steps followed by one normal step; a zero or negative count leaves
    // only the normal step.
    std::vector<Step> steps(static_cast<size_t>(attempts > 0 ? attempts : 0), Step::silence());
    steps.push_back(Step::normal());
    script(command, steps, true);
}

void LoggerSim::neverAnswer(const std::string& command) { script(command, {Step::silence()}, true); }

bool LoggerSim::get(const std::string& key, std::string* v) const {
    const LoggerStore& s = store;
    // adcPairs sets how many adc values are shown, two per pair, and must stay at most 5 for the
    // ten-entry arrays.
    const int pairs = features.adcPairs;
    if (key == "i")
        *v = s.name;
    else if (key == "sn")
        *v = s.sn;
    else if (key == "devid")
        *v = s.devid;
    else if (key == "report")
        *v = std::to_string(s.report);
    else if (key == "depth")
        *v = Join(s.depths.data(), 5);
    else if (key == "site")
        *v = s.site;
    else if (key == "lat")
        *v = s.lat.empty() ? "0.00000" : s.lat;
    else if (key == "long")
        *v = s.lon.empty() ? "0.00000" : s.lon;
    else if (key == "tz")
        *v = std::to_string(s.tz);
    else if (key == "w")
        *v = std::to_string(s.interval);
    else if (key == "padc")
        *v = std::to_string(s.padc);
    else if (key == "ports")
        *v = Join(s.ports.data(), 5);
    else if (key == "trait")
        *v = std::to_string(s.traitByte);
    else if (key == "r")
        *v = std::to_string(s.rmode);
    else if (key == "data")
        *v = std::to_string(s.data);
    else if (key == "build")
        *v = s.build;
    else if (key == "adc30" || key == "adc15") {
        const std::array<int, 10>& a = key == "adc30" ? s.adc30 : s.adc15;
        int sum = 0;
        // The reply is the first 2*adcPairs values followed by their sum modulo 256. Example with
        // adcPairs 1 and values 15 and 20: "15 20 35".
        for (int i = 0; i < 2 * pairs; ++i) sum += a[static_cast<size_t>(i)];
        *v = Join(a.data(), 2 * pairs) + " " + std::to_string(sum % 256);
    } else if (key == "apn")
        *v = s.apn;
    else if (key == "user")
        *v = s.user;
    else if (key == "passwd")
        *v = s.passwd;
    else if (key == "authkey" || key == "teakey")
        *v = s.authkey;
    else if (key == "host")
        *v = s.host;
    else if (key == "ipport")
        *v = std::to_string(s.ipport);
    else if (key == "rver")
        *v = s.rver;
    else if (key == "rch")
        *v = Hex(s.rch);
    else if (key == "rsch")
        *v = Hex(s.rsch);
    else
        return false;
    return true;
}

bool LoggerSim::set(const std::string& key, const std::string& value) {
    LoggerStore& s = store;
    int n = 0;
    // Numeric keys return the parse result directly; text keys accept any value, an empty one
    // included.
    if (key == "i")
        s.name = value;
    else if (key == "sn")
        s.sn = value;
    else if (key == "devid")
        s.devid = value;
    else if (key == "report")
        return ToInt(value, &s.report);
    else if (key == "depth")
        return ReadInts(value, s.depths.data(), 5);
    else if (key == "site")
        s.site = value;
    else if (key == "lat")
        s.lat = value;
    else if (key == "long")
        s.lon = value;
    else if (key == "tz")
        return ToInt(value, &s.tz);
    else if (key == "w")
        return ToInt(value, &s.interval);
    else if (key == "padc" || key == "p")
        return ToInt(value, &s.padc);
    else if (key == "ports")
        return ReadInts(value, s.ports.data(), 5);
    else if (key == "trait") {
        // trait must be a number from 0 to 255; out-of-range input leaves traitByte unchanged.
        if (!ToInt(value, &n) || n < 0 || n > 255) return false;
        s.traitByte = n;
    } else if (key == "r")
        return ToInt(value, &s.rmode);
    else if (key == "data")
        return ToInt(value, &s.data);
    else if (key == "build")
        s.build = value;
    else if (key == "adc30" || key == "adc15") {
        const int count = 2 * features.adcPairs;
        // There is room for five pairs plus the checksum.
        int v[11] = {};
        // Expects the values followed by a checksum, in the same layout get writes. With adcPairs
        // 1, "15 20 35" is accepted, while "15 20 36" is refused and the stored values are kept.
        if (!ReadInts(value, v, count + 1)) return false;
        int sum = 0;
        for (int i = 0; i < count; ++i) sum += v[i];
        if (sum % 256 != v[count]) return false;
        std::array<int, 10>& a = key == "adc30" ? s.adc30 : s.adc15;
        for (int i = 0; i < count; ++i) a[static_cast<size_t>(i)] = v[i];
    } else if (key == "apn")
        s.apn = value;
    else if (key == "user")
        s.user = value;
    else if (key == "passwd")
        s.passwd = value;
    else if (key == "authkey")
        s.authkey = value;
    else if (key == "host")
        s.host = value;
    else if (key == "ipport")
        return ToInt(value, &s.ipport);
    else if (key == "rch")
        return ToInt(value, &s.rch, 16);
    else if (key == "rsch")
        return ToInt(value, &s.rsch, 16);
    else
        return false;
    return true;
}

void LoggerSim::handle(Link& link, const std::string& command) {
    // Old firmware never reaches the get/set parser below.
    if (!profile.newFirmware) {
        handleOld(link, command);
        return;
    }
    std::string_view cmd(command);
    // Only the "get -" and "set -" prefixes are parsed here; everything else goes to the base
    // handler.
    const bool isGet = cmd.substr(0, 5) == "get -";
    const bool isSet = cmd.substr(0, 5) == "set -";
    if (!isGet && !isSet) {
        TextInstrument::handle(link, command);
        return;
    }
    std::string_view rest = cmd.substr(5);
    size_t blank = rest.find(' ');
    // Example: "set -site Bay 4" gives key "site" and value "Bay 4"; without a blank the value is
    // empty.
    std::string key(rest.substr(0, blank));
    std::string value(blank == std::string_view::npos ? std::string_view() : rest.substr(blank + 1));

    // get -ver bypasses the key table, so no model needs "ver" in its keys.
    if (key == "ver" && isGet) {
        TextInstrument::handle(link, command);
        return;
    }
    // On the models built here, teakey is accepted only for reading, and only on a model with
    // authKeyAsTeakey; "set -teakey" is refused.
    const bool known = features.keys.count(key) != 0 || (key == "teakey" && features.authKeyAsTeakey && isGet);
    if (!known) {
        refuse(link);
        return;
    }
    // Unknown keys are refused before this check. On an authKeyAsTeakey model "get -authkey"
    // answers "Unsupported", so the key can only be read as teakey.
    if ((kModemKeys.count(key) && !hasModem()) || (isGet && key == "authkey" && features.authKeyAsTeakey)) {
        reply(link, "Unsupported");
        return;
    }
    if (isGet) {
        std::string v;
        get(key, &v);
        reply(link, v);
        return;
    }
    // A failed parse answers "ERROR" rather than a refusal; depth and ports may already be partly
    // written.
    if (!set(key, value)) {
        reply(link, "ERROR");
        return;
    }
    // rch and rsch answer with the model's radioConfirm text instead of the usual OK.
    if (key == "rch" || key == "rsch")
        reply(link, features.radioConfirm);
    else
        replyOk(link);
}

void LoggerSim::handleOld(Link& link, const std::string& command) {
    // While in term mode every line goes to handleModule, show and set included.
    if (inTerm) {
        handleModule(link, command);
        return;
    }
    std::string_view cmd(command);
    if (cmd == "show") {
        // The fields are separated by bare CRs; showVersion comes from the features and everything
        // else from the store.
        std::string report = "ID: " + store.name + "\rVersion: " + features.showVersion +
                             "\rRadio: " + std::to_string(store.rmode) + "\rWake: " + std::to_string(store.interval) +
                             "\rResets: " + std::to_string(store.resets);
        reply(link, report);
        return;
    }
    if (cmd == "hertz") {
        reply(link, std::to_string(store.padc) + " Hz");
        return;
    }
    if (cmd == "term") {
        // Entering term sends no reply; the closing "term" in handleModule does answer.
        inTerm = true;
        return;
    }
    if (cmd.substr(0, 5) == "set -") {
        std::string_view rest = cmd.substr(5);
        size_t blank = rest.find(' ');
        std::string key(rest.substr(0, blank));
        std::string value(blank == std::string_view::npos ? std::string_view() : rest.substr(blank + 1));
        // Only keys in the model's set are written; a key it lacks or a failed parse falls through
        // to TextInstrument::handle like any other command.
        if (features.keys.count(key) && set(key, value)) {
            replyOk(link);
            return;
        }
    }
    TextInstrument::handle(link, command);  // get -ver and the rest: refused
}

void LoggerSim::handleModule(Link& link, const std::string& command) {
    std::string_view cmd(command);
    int n = 0;
    if (cmd == "term") {
        inTerm = false;
        replyOk(link);
    } else if (cmd == "+++" || cmd == "ATWR" || cmd == "ATCN") {
        // Module answers go out through replyRaw with their own trailing CR.
        replyRaw(link, "OK\r");
    } else if (cmd == "ATVR") {
        replyRaw(link, store.rver + "\r");
    } else if (cmd == "ATHP") {
        replyRaw(link, Hex(store.rch) + "\r");
    } else if (cmd == "ATDT") {
        replyRaw(link, Hex(store.rsch) + "\r");
    } else if (cmd.substr(0, 4) == "ATHP" && ToInt(cmd.substr(4), &n, 16)) {
        store.rch = n;
        replyRaw(link, "OK\r");
    } else if (cmd.substr(0, 4) == "ATDT" && ToInt(cmd.substr(4), &n, 16)) {
        store.rsch = n;
        replyRaw(link, "OK\r");
    } else {
        replyRaw(link, "ERROR\r");
    }
}

std::map<std::string, std::string> LoggerSim::snapshot() const {
    std::map<std::string, std::string> out;
    std::string v;
    // Old firmware reports only its fixed settings, with padc added when the model accepts "p".
    if (!profile.newFirmware) {
        out["i"] = store.name;
        out["w"] = std::to_string(store.interval);
        out["r"] = std::to_string(store.rmode);
        if (features.keys.count("p")) out["padc"] = std::to_string(store.padc);
        return out;
    }
    // Every accepted key that get can read is put in the map under its key name.
    for (const std::string& key : features.keys)
        if (get(key, &v)) out[key] = v;
    return out;
}

std::shared_ptr<LoggerSim> MakeLogger(const std::string& name, LoggerStore store) {
    Profile p;
    p.framing = Framing::Logger;
    LoggerFeatures f;
    if (name == "qr50" || name == "qr50-tea") {
        p = Qr50Profile();
        // The profile's own values are dropped, since this logger keeps its settings in the store.
        p.values.clear();
        f.keys = {"i",   "sn",   "devid",  "report",  "depth", "site",   "lat",   "long",  "tz",
                  "w",   "padc", "ports",  "trait",   "r",     "data",   "build", "adc30", "adc15",
                  "apn", "user", "passwd", "authkey", "host",  "ipport", "rver",  "rch",   "rsch"};
        // qr50-tea differs from qr50 only in reading the auth key as teakey.
        f.authKeyAsTeakey = name == "qr50-tea";
    } else if (name == "qr5b") {
        p.name = "qr5b";
        p.version = "QR5B 2.04";
        f.keys = {"i", "sn", "w", "padc", "ports", "build"};
    } else if (name == "kv") {
        p.name = "kv";
        p.version = "KV 1.00";
        f.keys = {"i", "sn", "build", "adc30", "adc15"};
        // With one pair, the adc keys carry two values plus the checksum.
        f.adcPairs = 1;
    } else if (name == "vs") {
        p.name = "vs";
        p.version = "VS 1.09";
        f.keys = {"i", "sn", "data", "rver", "rch", "rsch"};
    } else if (name == "qr5-old" || name == "qr5-old-164") {
        p = OldQr5Profile();
        // qr5-old-164 differs from qr5-old in its show version and in not accepting "p".
        f.showVersion = name == "qr5-old" ? "1.70" : "1.64";
        f.keys = {"i", "w", "r"};
        if (name == "qr5-old") f.keys.insert("p");
    } else {
        // An unknown name gives nullptr rather than a default logger.
        return nullptr;
    }
    // The model name replaces the profile's own name, so qr50-tea and qr5-old-164 keep theirs.
    p.name = name;
    return std::make_shared<LoggerSim>(std::move(p), std::move(f), std::move(store));
}

std::vector<std::string> LoggerNames() { return {"qr50", "qr50-tea", "qr5b", "kv", "vs", "qr5-old", "qr5-old-164"}; }

}  // namespace sim
