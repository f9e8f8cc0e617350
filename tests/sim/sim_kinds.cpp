/*
 * Extends the text instrument with handlers for self-check, data erase, battery, clock and
 * calibration commands, and builds the profiles of the kinds that are not loggers. The handlers
 * count what the program sent and store settings in profile.values. KindInstrument::handle first
 * gates commands behind a login when the profile has an access code, then passes them to
 * TextInstrument::handle; the handlers registered with on() in the constructor answer the shared
 * commands. Handlers reach the counters through Self, a downcast of the TextInstrument they
 * receive. KindProfileByName and KindProfileNames cover the same ten names.
 */
#include "sim/sim_kinds.h"

#include <charconv>

namespace sim {
namespace {

// static_cast does no runtime check: it relies on t being the KindInstrument that registered the
// handler.
KindInstrument& Self(TextInstrument& t) { return static_cast<KindInstrument&>(t); }

// These commands pass even when logged out; rfind(..., 0) is a prefix test, so any "login <code>"
// line gets through to the login handling.
bool NeedsNoLogin(const std::string& command) {
    return command == "get -ver" || command.rfind("login ", 0) == 0 || command == "logout";
}

// Sets only name, version and instrument framing; access code and values stay at Profile's
// defaults until each kind adds its own.
Profile Base(std::string name, std::string version) {
    Profile p;
    p.name = std::move(name);
    p.version = std::move(version);
    p.framing = Framing::Instrument;
    return p;
}

}  // namespace

KindInstrument::KindInstrument(Profile p) : TextInstrument(std::move(p)) {
    // Registered as handlers so a test's own on() for the same key wins.
    on("post", [](TextInstrument& t, Link& l, const std::string&) {
        ++Self(t).postCount;
        t.reply(l, Self(t).postReply);
    });
    on("post -init", [](TextInstrument& t, Link& l, const std::string&) {
        ++Self(t).postInitCount;
        t.reply(l, Self(t).postReply);
    });
    on("yes", [](TextInstrument& t, Link& l, const std::string&) {
        ++Self(t).eraseCount;
        t.reply(l, Self(t).eraseReply);
    });
    on("get -batt", [](TextInstrument& t, Link& l, const std::string&) {
        if (Self(t).batteryReply.empty())
            t.refuse(l);
        else
            t.reply(l, Self(t).batteryReply);
    });
    on("set -sec *", [](TextInstrument& t, Link& l, const std::string& c) {
        // substr(9) drops the nine characters of "set -sec ", so "set -sec 3600" leaves "3600".
        const std::string_view v = std::string_view(c).substr(9);
        int64_t seconds = 0;
        auto res = std::from_chars(v.data(), v.data() + v.size(), seconds);
        // from_chars must consume the whole text: "12x" stops at 'x' and is refused, as are an
        // empty value, a leading '+' and anything outside the int64 range.
        if (res.ec != std::errc() || res.ptr != v.data() + v.size()) {
            t.refuse(l);
            return;
        }
        ++Self(t).clockSets;
        Self(t).clockSeconds = seconds;
        // The raw text is kept as well, so a test can read the clock back from
        // profile.values["sec"] like any other setting.
        t.profile.values["sec"] = std::string(v);
        t.replyOk(l);
    });
    // Calibration entries are stored one per entry: "set -cal N text".
    on("set -cal *", [](TextInstrument& t, Link& l, const std::string& c) {
        // After "set -cal ", the line "set -cal 2 c2 3.0" gives rest "2 c2 3.0", so the key stored
        // is "cal 2" and its value is "c2 3.0".
        const std::string rest = c.substr(9);
        const size_t blank = rest.find(' ');
        // No blank means there is no text part, and a blank at 0 means an empty entry number; both
        // are refused.
        if (blank == std::string::npos || blank == 0) {
            t.refuse(l);
            return;
        }
        t.profile.values["cal " + rest.substr(0, blank)] = rest.substr(blank + 1);
        t.replyOk(l);
    });
}

void KindInstrument::handle(Link& link, const std::string& command) {
    // The gate applies only when requireLogin is set, the access code is non-empty and no login
    // has happened yet; even then get -ver, login and logout pass.
    if (requireLogin && !profile.accessCode.empty() && !loggedIn && !NeedsNoLogin(command)) {
        refuse(link);
        return;
    }
    TextInstrument::handle(link, command);
}

Profile OliteProfile() {
    Profile p = Base("olite", "OLITE 1.20");
    p.accessCode = "*7392";
    p.values = {{"sn", "OL-1001"},  {"lang", "2"},    {"contr", "7"}, {"fvals", "1.0 2.0 3.0"},
                {"uvals", "4 5 6"}, {"hadj", "0.25"}, {"tau", "12"}};
    return p;
}

Profile QtProfile() {
    Profile p = Base("qt", "QT 1.00");
    p.values = {{"sn", "QT-2002"}, {"contr", "5"}, {"units", "1"}, {"adc", "51.02"},
                {"sample", "10"},  {"t", ""},      {"d", ""}};
    return p;
}

Profile Qz40Profile(const std::string& version) {
    Profile p = Base("qz40", version);
    p.values = {{"adccal", "1.01 0.02"}, {"loc", "Bay 4"}, {"x", "CH1"}, {"ext", "E2"}};
    // Firmware from 2.00 on also keeps these.
    if (version >= "QZ40 2.00") {
        p.values["sn"] = "QZ4-3003";
        p.values["contr"] = "6";
        p.values["config"] = "4100";
    }
    return p;
}

Profile QzProfile() {
    Profile p = Base("qz", "QZ 1.00");
    p.values = {{"sn", "QZ-4004"}, {"contr", "4"}, {"fvals", "9 8 7"}, {"units", "2"},
                {"adc", "50.98"},  {"t", ""},      {"d", ""}};
    return p;
}

Profile KrigProfile() {
    Profile p = Base("krig", "KRIG 1.00");
    p.values = {{"sn", "KG-5005"},     {"adccal", "0.99 0.01"}, {"wtoffset", "0.5"}, {"wtfactory", "1.5"},
                {"p1offset", "-0.25"}, {"auto", "60 120"},      {"sys", "S1"}};
    return p;
}

Profile R7kProfile() {
    Profile p = Base("r7k", "R7K 3.51");
    p.accessCode = "*7392";
    p.values = {{"adccal", "1.00 0.00"}, {"config", "77"}};
    return p;
}

Profile QcdKindProfile() {
    Profile p = Base("qcd", "QCD 1.00");
    p.values = {{"i", "QCDSIM"}, {"sn", "QCD-6006"}};
    return p;
}

Profile KvProfile() {
    Profile p = Base("kv", "KV 1.00");
    p.values = {{"i", "KVSIM"},        {"sn", "KV-7007"},     {"contr", "3"},
                {"adc15", "15 1 2 3"}, {"adc30", "30 4 5 6"}, {"units", "kPa"},
                {"cal 0", "c0 1.0"},   {"cal 1", "c1 2.0"},   {"cal 2", "c2 3.0"}};
    return p;
}

Profile KsaKindProfile() {
    Profile p = Base("ksa-full", "KSA 1.00");
    p.values = {{"sn", "KSA-8008"}, {"config", "12"}};
    return p;
}

Profile Vt6cProfile() {
    Profile p = Base("vt6c", "VT6C 1.00");
    p.accessCode = "*7392";
    p.values = {{"sn", "VT-9009"}, {"config", "5"}};
    return p;
}

// Qz40Profile is called with its default version, so the keys kept from 2.00 on are present; on a
// false return *out is untouched.
bool KindProfileByName(const std::string& name, Profile* out) {
    if (name == "olite")
        *out = OliteProfile();
    else if (name == "qt")
        *out = QtProfile();
    else if (name == "qz40")
        *out = Qz40Profile();
    else if (name == "qz")
        *out = QzProfile();
    else if (name == "krig")
        *out = KrigProfile();
    else if (name == "r7k")
        *out = R7kProfile();
    else if (name == "qcd")
        *out = QcdKindProfile();
    else if (name == "kv")
        *out = KvProfile();
    else if (name == "ksa-full")
        *out = KsaKindProfile();
    else if (name == "vt6c")
        *out = Vt6cProfile();
    else
        return false;
    return true;
}

std::vector<std::string> KindProfileNames() {
    // Same names as KindProfileByName accepts, so a test can loop over every kind.
    return {"olite", "qt", "qz40", "qz", "krig", "r7k", "qcd", "kv", "ksa-full", "vt6c"};
}

}  // namespace sim
