/*
 * Builds the full OS4 far end on top of KindInstrument, together with the Base64 encoder it uses
 * for its default user records. The constructor calls AddList once per record list, passing member
 * pointers, so one routine registers the count, read, write and reset commands for both "eqn" and
 * "user". Each handler is a lambda stored on the instrument that gets the Os4Instrument back by
 * static_cast. DefaultsAtRestart wraps the loader's restart hook, so that a restart after an
 * update wipes the settings and logs the unit out before the earlier hook runs.
 */
#include "sim/sim_os4.h"

#include <charconv>

#include "sim/sim_loader.h"

namespace sim {
namespace {

// Upper bound on the text part of a list write: a 100-character text is stored, a 101-character
// one gets "Error".
constexpr size_t kRecordTextMax = 100;

// The cast holds only because AddList is called solely from the Os4Instrument constructor with
// *this, so every instrument these handlers see is an Os4Instrument.
Os4Instrument& Self(TextInstrument& t) { return static_cast<Os4Instrument&>(t); }

// The whole view must be digits: "3x" fails because ptr stops before the end, "-1" fails because
// from_chars rejects a sign for an unsigned type, and a number too large for size_t fails with
// result_out_of_range.
bool ReadIndex(std::string_view text, size_t* index) {
    if (text.empty()) return false;
    auto res = std::from_chars(text.data(), text.data() + text.size(), *index);
    return res.ec == std::errc() && res.ptr == text.data() + text.size();
}

// Count, read, write and reset of one list. prefix: "eqn" or "user".
void AddList(Os4Instrument& inst, const std::string& word, const std::string& resetCommand,
             std::vector<std::string> Os4Instrument::*list, std::string Os4Instrument::*countReply,
             int Os4Instrument::*resets) {
    // A non-empty countReply replaces the count, so a test can make the count query answer with
    // any body; otherwise the list's size is sent, e.g. "3" for the defaults.
    inst.on("get -" + word, [list, countReply](TextInstrument& t, Link& l, const std::string&) {
        Os4Instrument& o = Self(t);
        if (!(o.*countReply).empty())
            t.reply(l, o.*countReply);
        else
            t.reply(l, std::to_string((o.*list).size()));
    });
    // "get -eqn " is 9 characters, so for "get -eqn 2" the index is read from "2"; an index equal
    // to or past the size answers "Error".
    const size_t getLen = std::string("get -" + word + " ").size();
    inst.on("get -" + word + " *", [list, getLen](TextInstrument& t, Link& l, const std::string& c) {
        Os4Instrument& o = Self(t);
        size_t i = 0;
        if (!ReadIndex(std::string_view(c).substr(getLen), &i) || i >= (o.*list).size()) {
            t.reply(l, "Error");
            return;
        }
        t.reply(l, (o.*list)[i]);
    });
    // Only the first blank after the index splits, so the text may itself hold blanks or be empty
    // ("set -eqn 0 " stores ""). An index equal to the size appends: on a 3-record list, index 3
    // makes 4 records and index 5 is an "Error".
    const size_t setLen = std::string("set -" + word + " ").size();
    inst.on("set -" + word + " *", [list, setLen](TextInstrument& t, Link& l, const std::string& c) {
        Os4Instrument& o = Self(t);
        const std::string rest = c.substr(setLen);
        const size_t blank = rest.find(' ');
        size_t i = 0;
        if (blank == std::string::npos || !ReadIndex(std::string_view(rest).substr(0, blank), &i) ||
            i > (o.*list).size() || rest.size() - blank - 1 > kRecordTextMax) {
            t.reply(l, "Error");
            return;
        }
        const std::string text = rest.substr(blank + 1);
        if (i == (o.*list).size())
            (o.*list).push_back(text);
        else
            (o.*list)[i] = text;
        t.replyOk(l);
    });
    // The reset empties the list and counts the call, so a test can check how many resets the
    // program sent.
    inst.on(resetCommand, [list, resets](TextInstrument& t, Link& l, const std::string&) {
        Os4Instrument& o = Self(t);
        (o.*list).clear();
        ++(o.*resets);
        t.replyOk(l);
    });
}

}  // namespace

// Standard Base64 over whole 3-byte groups, then padding. Example: "A" (0x41) gives v = 0x410000,
// indices 16 and 16, so the output is "QQ==".
std::string Base64Encode(const std::string& in) {
    static const char* kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    auto byte = [&](size_t k) { return static_cast<unsigned>(static_cast<unsigned char>(in[k])); };
    for (; i + 2 < in.size(); i += 3) {
        const unsigned v = (byte(i) << 16) | (byte(i + 1) << 8) | byte(i + 2);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    // One leftover byte gives two characters and "==", two leftover bytes give three characters
    // and "=".
    if (i < in.size()) {
        unsigned v = byte(i) << 16;
        if (i + 1 < in.size()) v |= byte(i + 1) << 8;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += (i + 1 < in.size()) ? kAlphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

Profile Os4FullProfile() {
    Profile p;
    p.name = "os4-full";
    p.version = "OS4 2.02";
    p.framing = Framing::Instrument;
    p.accessCode = "*7392";
    p.values = {{"sn", "OS4-000042"}, {"config", "1234"}, {"tadj", "0.15"}, {"sensor", "1"}};
    return p;
}

std::vector<std::string> Os4DefaultEquations() { return {"Soil_water 0.5*x+1.2", "Depth d=2*x", "pH 7.0+0.1*x"}; }

// The records are encoded when this is called, so the lists hold Base64 text while tests compare
// against the decoded tab-separated fields.
std::vector<std::string> Os4DefaultUserTexts() {
    return {Base64Encode("3\t0\t1\tZetaProbe\t10\t20"), Base64Encode("3\t0\t2\tAirSample01\t5"),
            Base64Encode("1\t1\t1\tbeta\t7")};
}

Os4Instrument::Os4Instrument(Profile p)
    : KindInstrument(std::move(p)), eqn(Os4DefaultEquations()), user(Os4DefaultUserTexts()) {
    // The list word and the reset command differ for users ("user" against "reset -users"), which
    // is why the reset command is passed separately.
    AddList(*this, "eqn", "reset -eqn", &Os4Instrument::eqn, &Os4Instrument::eqnCountReply, &Os4Instrument::eqnResets);
    AddList(*this, "user", "reset -users", &Os4Instrument::user, &Os4Instrument::userCountReply,
            &Os4Instrument::userResets);
}

// Only the profile values and the lists change; the reset counters and the count-reply overrides
// keep their values across a restart.
void Os4Instrument::takeFirmwareDefaults() {
    profile.values["sn"] = "";
    profile.values["config"] = "0";
    profile.values["tadj"] = "0 1";
    eqn.clear();
    user.clear();
}

// The current hook is copied before it is replaced, so each call chains onto earlier ones. Holding
// only a weak_ptr keeps the loader from keeping the instrument alive; once the instrument is gone,
// only the earlier hook runs.
void DefaultsAtRestart(const std::shared_ptr<Os4Instrument>& os4, LoaderFarEnd& loader) {
    auto restart = loader.onRestart;
    std::weak_ptr<Os4Instrument> weak = os4;
    loader.onRestart = [restart, weak](Link& link, const std::string& version) {
        if (auto o = weak.lock()) {
            o->takeFirmwareDefaults();
            o->loggedIn = false;
        }
        if (restart) restart(link, version);
    };
}

}  // namespace sim
