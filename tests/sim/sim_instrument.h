// The instruments' text protocol as a far end: commands split on CR (LF
// dropped, so a login typed byte by byte then "\n\r" is one command; "+++"
// needs no terminator; empty lines are ignored), no echo unless asked, the
// reply framing of the profile, a get/set value store, handlers that later
// far ends and profiles add without touching this file, and per-command
// scripts for the tests.
//
//   auto inst = std::make_shared<sim::TextInstrument>(sim::Os4Profile());
//   sim::Sim s(inst);
//   s.locked([&] { inst->script("get -ver", {sim::Step::body("?"), sim::Step::normal()}); });
//   inst->on("boot*", [](sim::TextInstrument&, sim::Link& l, const std::string&) { l.handOver(loader); });
//
// Framing: loggers answer "\r<value>\r>" and confirm a set with "\rOK\r>"
// (old logger firmware with exactly "\r>"); the other instruments answer
// "\r\n<value>\r\n>" and confirm with "\r\nOK\r\n>".
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "sim/sim_core.h"

namespace sim {

enum class Framing {
    Logger,      // "\r<value>\r>"
    Instrument,  // "\r\n<value>\r\n>"
};

// One scripted answer to a command.
struct Step {
    enum class Kind { Body, Raw, Silence, Normal, Drop, Hang, Cut };
    Kind kind = Kind::Normal;
    std::string text;
    int delayMs = 0;

    static Step body(std::string value, int delayMs = 0) { return {Kind::Body, std::move(value), delayMs}; }
    static Step raw(std::string bytes, int delayMs = 0) { return {Kind::Raw, std::move(bytes), delayMs}; }
    static Step silence() { return {Kind::Silence, {}, 0}; }
    // What the instrument would answer anyway (after the delay).
    static Step normal(int delayMs = 0) { return {Kind::Normal, {}, delayMs}; }
    // Carried out as usual, but its answer is lost on the way back.
    static Step drop() { return {Kind::Drop, {}, 0}; }
    // The instrument hangs: from this command on nothing is carried out or
    // answered (TextInstrument::hung).
    static Step hang() { return {Kind::Hang, {}, 0}; }
    // The link goes away as this command arrives (Link::cut), unanswered.
    static Step cut() { return {Kind::Cut, {}, 0}; }
};

struct Profile {
    std::string name;     // "os4", "qr50", ...
    std::string version;  // reply to "get -ver"; empty: old firmware, refuses it
    Framing framing = Framing::Instrument;
    bool newFirmware = true;  // false: knows "show", confirms a set with the bare prompt
    uint32_t baud = 9600;
    std::string accessCode;                     // non-empty: "login <code>" is answered with OK
    std::string showReport;                     // old firmware's "show" body
    std::string refusal = "?";                  // body sent for an unknown command or key
    int replyDelayMs = 5;                       // every answer's turnaround
    std::map<std::string, std::string> values;  // "get -KEY" / "set -KEY VALUE"
};

class TextInstrument : public FarEnd {
public:
    using Handler = std::function<void(TextInstrument& self, Link& link, const std::string& command)>;

    explicit TextInstrument(Profile profile);

    void onBytes(Link& link, std::string_view bytes) override;

    // Replies in the profile's framing (after the profile's turnaround + extra).
    std::string frame(std::string_view value) const;
    std::string okReply() const;
    void reply(Link& link, std::string_view value, int extraDelayMs = 0);
    void replyOk(Link& link, int extraDelayMs = 0);
    void replyRaw(Link& link, std::string_view bytes, int extraDelayMs = 0);
    void refuse(Link& link);

    // A handler for a command: an exact text, or a prefix ending in '*'.
    // The longest matching key wins; handlers win over the value store.
    void on(std::string key, Handler handler);

    // Scripted answers, one per matching command, before the normal handling;
    // with repeatLast the last step stays for every later command.
    void script(std::string key, std::vector<Step> steps, bool repeatLast = false);
    void clearScripts();
    // Commands matching key (same matching as on()) since the start.
    size_t received(std::string_view key) const;

    // The normal handling of one command (handlers, built-ins, value store).
    virtual void handle(Link& link, const std::string& command);

    Profile profile;
    bool echo = false;  // send every command back before its answer
    bool loggedIn = false;
    // Hung firmware: commands are still logged, never carried out or
    // answered. Set by Step::hang(); a test clears it as a power cycle would.
    bool hung = false;

private:
    struct Script {
        std::vector<Step> steps;
        size_t next = 0;
        bool repeatLast = false;
    };
    static bool Matches(std::string_view key, std::string_view command);
    template <class Map>
    static auto Lookup(Map& map, std::string_view command) -> decltype(&map.begin()->second);
    void dispatch(Link& link, const std::string& command);

    std::string pending_;
    int extraDelay_ = 0;
    bool muted_ = false;  // a dropped answer is being made
    std::map<std::string, Handler> handlers_;
    std::map<std::string, Script> scripts_;
    std::vector<std::string> history_;
};

}  // namespace sim
