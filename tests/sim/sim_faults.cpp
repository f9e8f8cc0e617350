/*
 * Parses fault texts into FaultSpec values and arms a list of them on a TextInstrument and a
 * LoaderFarEnd. ParseFault splits KIND, STEP and the optional count, using ParseKind, CheckStep
 * and ParseCount for one part each, and FaultText writes a spec back in the same grammar for error
 * messages. ArmFaults checks the whole list first, grouping command faults by exact step text and
 * loader faults by kind. Only then does it write instrument scripts, the loader's frame faults and
 * a wrapped restart callback, so a rejected list changes nothing.
 */
#include "sim/sim_faults.h"

#include <algorithm>
#include <climits>
#include <map>

#include "sim/sim_instrument.h"
#include "sim/sim_loader.h"

namespace sim {
namespace {

bool Fail(std::string* error, std::string why) {
    if (error) *error = std::move(why);
    return false;
}

const char* KindName(FaultKind kind) {
    switch (kind) {
        case FaultKind::Silent: return "silent";
        case FaultKind::Refuse: return "refuse";
        case FaultKind::Drop: return "drop";
        case FaultKind::Cut: return "cut";
        case FaultKind::RestartSilent: return "restart-silent";
    }
    return "?";
}

// restart-silent is left out of this loop because it never takes '@'; ParseFault matches it as the
// whole text before this is reached.
bool ParseKind(std::string_view text, FaultKind* kind) {
    for (FaultKind k : {FaultKind::Silent, FaultKind::Refuse, FaultKind::Drop, FaultKind::Cut}) {
        if (text == KindName(k)) {
            *kind = k;
            return true;
        }
    }
    return false;
}

// N, or N followed by '+'; digits only, 1 to kMaxFaultCount.
bool ParseCount(std::string_view text, FaultSpec* out, std::string* error) {
    // A trailing '+' comes off first, so "2+" sets onward and leaves "2" to read; "+" alone leaves
    // nothing and fails as a missing count.
    if (!text.empty() && text.back() == '+') {
        out->onward = true;
        text.remove_suffix(1);
    }
    const std::string range = "the count after '#' is a whole number from 1 to " + std::to_string(kMaxFaultCount);
    if (text.empty()) return Fail(error, range + " (a step that holds '#' needs its count: STEP#1)");
    long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return Fail(error, range + " (a step that holds '#' needs its count: STEP#1)");
        value = value * 10 + (c - '0');
        // Checking after each digit keeps value below ten times kMaxFaultCount plus ten, so long
        // never overflows however many digits follow.
        if (value > kMaxFaultCount) return Fail(error, range);
    }
    if (value < 1) return Fail(error, "counts start at 1: " + range);
    out->nth = static_cast<int>(value);
    return true;
}

bool CheckStep(std::string_view step, FaultSpec* out, std::string* error) {
    if (step.empty()) return Fail(error, "no step after '@': a command such as \"get -ver\", or X, W or V");
    if (step.size() > kMaxFaultStep)
        return Fail(error, "a step is at most " + std::to_string(kMaxFaultStep) + " characters");
    for (char c : step) {
        if (c < 0x20 || c > 0x7E) return Fail(error, "a step is printable ASCII, without control characters");
    }
    if (step.front() == ' ' || step.back() == ' ')
        return Fail(error, "a step starts and ends with a visible character");
    // "*" alone is a command step that matches every command. Any other single character must be a
    // loader frame letter, and it sets frame so ArmFaults routes the spec to the loader.
    if (step.size() == 1 && step != "*") {
        if (step != "X" && step != "W" && step != "V")
            return Fail(error, "a one-letter step is a loader frame: X (erase), W (upload) or V (vectors)");
        out->frame = step.front();
    }
    out->step = std::string(step);
    return true;
}

Step StepFor(const FaultSpec& f, const TextInstrument& instrument) {
    switch (f.kind) {
        case FaultKind::Silent: return Step::hang();
        case FaultKind::Refuse: return Step::body(instrument.profile.refusal);
        case FaultKind::Drop: return Step::drop();
        case FaultKind::Cut: return Step::cut();
        case FaultKind::RestartSilent: break;
    }
    return Step::normal();
}

// The third member is INT_MAX for "#N+" and 1 otherwise.
FrameFault FrameFor(const FaultSpec& f) { return FrameFault{f.frame, f.nth, f.onward ? INT_MAX : 1}; }

}  // namespace

bool ParseFault(std::string_view text, FaultSpec* out, std::string* error) {
    FaultSpec f;
    if (text == KindName(FaultKind::RestartSilent)) {
        f.kind = FaultKind::RestartSilent;
        *out = f;
        return true;
    }
    const size_t at = text.find('@');
    if (at == std::string_view::npos) {
        // When the first 14 characters are exactly "restart-silent", "restart-silent#2" is told it
        // takes no count rather than that '@' is missing.
        if (text.substr(0, 14) == KindName(FaultKind::RestartSilent))
            return Fail(error, "restart-silent takes no step and no count");
        return Fail(error, "no '@': a fault is KIND@STEP[#N], or restart-silent");
    }
    if (!ParseKind(text.substr(0, at), &f.kind)) {
        if (text.substr(0, at) == KindName(FaultKind::RestartSilent))
            return Fail(error, "restart-silent takes no step and no count");
        return Fail(error, "the kind before '@' is silent, refuse, drop or cut");
    }
    std::string_view rest = text.substr(at + 1);
    // The last '#' starts the count, so "refuse@a#b#2" has step "a#b" and count 2, while
    // "drop@a#b" reads "b" as a count and fails.
    const size_t hash = rest.rfind('#');
    if (hash != std::string_view::npos) {
        if (!ParseCount(rest.substr(hash + 1), &f, error)) return false;
        rest = rest.substr(0, hash);
    }
    if (!CheckStep(rest, &f, error)) return false;
    // Only refuse and drop may be onward; silent and cut with '+' are rejected once the step
    // itself has passed.
    if (f.onward && f.kind == FaultKind::Silent)
        return Fail(error, "silent lasts from that time on already: no '+' after its count");
    if (f.onward && f.kind == FaultKind::Cut) return Fail(error, "a link is cut once: no '+' after its count");
    *out = f;
    return true;
}

std::string FaultText(const FaultSpec& f) {
    if (f.kind == FaultKind::RestartSilent) return KindName(f.kind);
    std::string out = std::string(KindName(f.kind)) + "@" + f.step;
    // The count is written whenever parsing would need it, and "#1" is added for a step holding
    // '#', so the text parses back to the same spec.
    if (f.nth != 1 || f.onward || f.step.find('#') != std::string::npos) {
        out += "#" + std::to_string(f.nth);
        if (f.onward) out += "+";
    }
    return out;
}

bool ArmFaults(const std::vector<FaultSpec>& faults, const std::shared_ptr<TextInstrument>& instrument,
               LoaderFarEnd* loader, std::string* error) {
    // Everything is checked before anything is armed.
    std::map<std::string, std::vector<const FaultSpec*>> byStep;
    // Keyed by kind, so the loader holds at most one fault of each kind, whatever frame letter it
    // names.
    std::map<FaultKind, const FaultSpec*> frameFaults;
    bool restartSilent = false;
    for (const FaultSpec& f : faults) {
        if (f.kind == FaultKind::RestartSilent || f.frame != 0) {
            // Both are required because restart-silent marks the instrument hung from the loader's
            // restart.
            if (!loader || !instrument)
                return Fail(error, FaultText(f) + " needs the instrument's loader (vornsim --os4)");
            if (f.kind == FaultKind::RestartSilent) {
                if (restartSilent) return Fail(error, "restart-silent is given twice");
                restartSilent = true;
                continue;
            }
            auto [it, fresh] = frameFaults.emplace(f.kind, &f);
            if (!fresh)
                return Fail(error, FaultText(f) + ": the loader takes one " + KindName(f.kind) + " fault, and " +
                                       FaultText(*it->second) + " is one");
            continue;
        }
        if (!instrument) return Fail(error, FaultText(f) + " needs an instrument");
        // Grouped by exact step text, so "boot" and "boot*" become separate scripts; which one a
        // command meets is decided by the instrument's longest-match lookup.
        byStep[f.step].push_back(&f);
    }
    for (auto& [step, list] : byStep) {
        std::stable_sort(list.begin(), list.end(),
                         [](const FaultSpec* a, const FaultSpec* b) { return a->nth < b->nth; });
        for (size_t i = 1; i < list.size(); ++i) {
            const FaultSpec& before = *list[i - 1];
            const FaultSpec& f = *list[i];
            if (f.nth == before.nth)
                return Fail(error,
                            FaultText(before) + " and " + FaultText(f) + " fall on one time of \"" + step + "\"");
            // An earlier onward or silent fault answers every later time itself, so a later count
            // on that step could never apply. For example, silent@x#2 followed by drop@x#3 fails
            // here.
            if (before.onward || before.kind == FaultKind::Silent)
                return Fail(error, FaultText(f) + " is never reached: after " + FaultText(before) + " no \"" + step +
                                       "\" is answered as usual");
        }
    }

    for (const auto& [step, list] : byStep) {
        // Sized by the largest count, with normal answers in the gaps: refuse@x#1 with drop@x#3
        // gives refuse, normal, drop. After the checks above only the last spec can be onward, so
        // its flag becomes repeatLast.
        std::vector<Step> steps(static_cast<size_t>(list.back()->nth), Step::normal());
        for (const FaultSpec* f : list) steps[static_cast<size_t>(f->nth - 1)] = StepFor(*f, *instrument);
        instrument->script(step, std::move(steps), list.back()->onward);
    }
    for (const auto& [kind, f] : frameFaults) {
        switch (kind) {
            case FaultKind::Silent: loader->config.silentFrom = FrameFor(*f); break;
            case FaultKind::Refuse: loader->config.refuse = FrameFor(*f); break;
            case FaultKind::Drop: loader->config.lose = FrameFor(*f); break;
            case FaultKind::Cut: loader->config.cutAt = FrameFor(*f); break;
            case FaultKind::RestartSilent: break;
        }
    }
    if (restartSilent) {
        // The restart hands the line back to the firmware, which then hangs.
        auto restart = loader->onRestart;
        std::weak_ptr<TextInstrument> weak = instrument;
        loader->onRestart = [restart, weak](Link& link, const std::string& version) {
            if (restart) restart(link, version);
            if (auto inst = weak.lock()) inst->hung = true;
        };
    }
    return true;
}

}  // namespace sim
