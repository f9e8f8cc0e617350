/*
 * Turns the byte stream from the program into commands and answers them in the profile's framing.
 * onBytes collects characters until CR and hands each line to dispatch. dispatch logs the line,
 * honours hung and echo, and consumes one step of the longest-matching script. Without a step,
 * handle tries the longest-matching handler, then the built-in commands and the value store. Every
 * answer passes through replyRaw, where a Drop step's mute and a Normal step's extra delay take
 * effect.
 */
#include "sim/sim_instrument.h"

namespace sim {
namespace {

// A line that never ends (garbage, a wrong speed) must not grow forever.
constexpr size_t kMaxLine = 4096;

}  // namespace

TextInstrument::TextInstrument(Profile p) : profile(std::move(p)) {}

// A key ending in '*' matches any command that starts with the rest, so "boot*" matches "boot" and
// "boot -f", and "*" alone matches every command.
bool TextInstrument::Matches(std::string_view key, std::string_view command) {
    if (!key.empty() && key.back() == '*') {
        key.remove_suffix(1);
        return command.substr(0, key.size()) == key;
    }
    return key == command;
}

template <class Map>
auto TextInstrument::Lookup(Map& map, std::string_view command) -> decltype(&map.begin()->second) {
    decltype(&map.begin()->second) best = nullptr;
    size_t bestLen = 0;
    for (auto& [key, value] : map) {
        // The strict > keeps the first of equally long keys in the map's sorted order; for "boot
        // -f", "boot*" (5 characters) beats "*" (1).
        if (Matches(key, command) && (best == nullptr || key.size() > bestLen)) {
            best = &value;
            bestLen = key.size();
        }
    }
    return best;
}

void TextInstrument::onBytes(Link& link, std::string_view bytes) {
    for (char c : bytes) {
        if (c == '\r') {
            std::string command;
            command.swap(pending_);
            if (!command.empty()) dispatch(link, command);
            continue;
        }
        if (c == '\n') continue;
        // A line that reaches kMaxLine without a CR is thrown away, and collection restarts with
        // this character.
        if (pending_.size() >= kMaxLine) pending_.clear();
        pending_ += c;
        // The radio module's escape has no terminator.
        if (pending_ == "+++") {
            std::string command;
            command.swap(pending_);
            dispatch(link, command);
        }
    }
}

std::string TextInstrument::frame(std::string_view value) const {
    std::string out;
    if (profile.framing == Framing::Logger) {
        out = "\r";
        out.append(value);
        out += "\r>";
    } else {
        out = "\r\n";
        out.append(value);
        out += "\r\n>";
    }
    return out;
}

std::string TextInstrument::okReply() const {
    if (profile.framing == Framing::Logger) return profile.newFirmware ? "\rOK\r>" : "\r>";
    return "\r\nOK\r\n>";
}

void TextInstrument::reply(Link& link, std::string_view value, int extraDelayMs) {
    replyRaw(link, frame(value), extraDelayMs);
}

void TextInstrument::replyOk(Link& link, int extraDelayMs) { replyRaw(link, okReply(), extraDelayMs); }

void TextInstrument::replyRaw(Link& link, std::string_view bytes, int extraDelayMs) {
    // While a Drop step runs handle, every reply is swallowed, but the command's effects on
    // profile and flags still happen.
    if (muted_) return;
    link.send(bytes, profile.replyDelayMs + extraDelay_ + extraDelayMs);
}

void TextInstrument::refuse(Link& link) { reply(link, profile.refusal); }

void TextInstrument::on(std::string key, Handler handler) { handlers_[std::move(key)] = std::move(handler); }

void TextInstrument::script(std::string key, std::vector<Step> steps, bool repeatLast) {
    scripts_[std::move(key)] = Script{std::move(steps), 0, repeatLast};
}

void TextInstrument::clearScripts() { scripts_.clear(); }

size_t TextInstrument::received(std::string_view key) const {
    size_t n = 0;
    for (const std::string& c : history_)
        if (Matches(key, c)) ++n;
    return n;
}

void TextInstrument::dispatch(Link& link, const std::string& command) {
    // The command is logged before the hung check, so counts and waitForCommands also see commands
    // a hung instrument ignores.
    history_.push_back(command);
    link.logCommand(command);
    if (hung) return;
    if (echo) replyRaw(link, command + "\r");

    if (Script* s = Lookup(scripts_, command); s && s->next < s->steps.size()) {
        Step step = s->steps[s->next];
        // next stays on the last step when repeatLast is set; otherwise it runs past the end and
        // later commands skip the script. For steps body("?"), normal(), the first command gets
        // "?" and every later one the normal answer.
        if (!(s->repeatLast && s->next + 1 == s->steps.size())) ++s->next;
        switch (step.kind) {
            case Step::Kind::Body: reply(link, step.text, step.delayMs); return;
            case Step::Kind::Raw: replyRaw(link, step.text, step.delayMs); return;
            case Step::Kind::Silence: return;
            case Step::Kind::Normal:
                // A normal step's delay is added to every reply handle makes, then reset.
                extraDelay_ = step.delayMs;
                handle(link, command);
                extraDelay_ = 0;
                return;
            case Step::Kind::Drop:
                muted_ = true;
                handle(link, command);
                muted_ = false;
                return;
            case Step::Kind::Hang: hung = true; return;
            case Step::Kind::Cut: link.cut(); return;
        }
    }
    handle(link, command);
}

void TextInstrument::handle(Link& link, const std::string& command) {
    if (Handler* h = Lookup(handlers_, command)) {
        Handler copy = *h;  // a handler may replace itself
        copy(*this, link, command);
        return;
    }
    std::string_view cmd(command);
    if (cmd == "get -ver") {
        if (profile.version.empty())
            refuse(link);
        else
            reply(link, profile.version);
        return;
    }
    if (cmd == "show") {
        if (!profile.newFirmware && !profile.showReport.empty())
            reply(link, profile.showReport);
        else
            refuse(link);
        return;
    }
    if (cmd.substr(0, 6) == "login ") {
        if (profile.accessCode.empty()) {
            refuse(link);
        } else if (cmd.substr(6) == profile.accessCode) {
            loggedIn = true;
            replyOk(link);
        } else {
            reply(link, "ERROR");
        }
        return;
    }
    if (cmd == "logout") {
        loggedIn = false;
        replyOk(link);
        return;
    }
    // Reading values with "get -" works on new firmware only; on old firmware such a command falls
    // through the set check and is refused.
    if (profile.newFirmware && cmd.substr(0, 5) == "get -") {
        auto it = profile.values.find(std::string(cmd.substr(5)));
        if (it == profile.values.end())
            refuse(link);
        else
            reply(link, it->second);
        return;
    }
    if (cmd.substr(0, 5) == "set -") {
        std::string_view rest = cmd.substr(5);
        size_t blank = rest.find(' ');
        std::string key(rest.substr(0, blank));
        // "set -rate 10" gives key "rate" and value "10"; "set -rate" stores an empty value.
        std::string value(blank == std::string_view::npos ? std::string_view() : rest.substr(blank + 1));
        // New firmware changes only keys its profile already holds, while old firmware accepts and
        // adds any key.
        if (key.empty() || (profile.newFirmware && profile.values.find(key) == profile.values.end())) {
            refuse(link);
            return;
        }
        profile.values[key] = value;
        replyOk(link);
        return;
    }
    refuse(link);
}

}  // namespace sim
