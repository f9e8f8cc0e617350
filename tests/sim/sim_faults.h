// Faults named in text, as vornsim takes them on its command line, and
// their arming on a text instrument and its loader with the simulator's own
// switches (instrument scripts, the loader's frame faults, its restart).
//
//   sim::FaultSpec f;
//   std::string why;
//   if (!sim::ParseFault("silent@get -ver#2", &f, &why)) ... why says what is wrong ...
//   sim::ArmFaults({f}, *os4, loader.get(), &why);     // under the sim's lock
//
// Grammar: KIND@STEP[#N[+]] or "restart-silent".
// - KIND: silent (from the N-th STEP on nothing is answered any more),
//   refuse (the N-th STEP is refused, not carried out), drop (carried out,
//   its answer lost), cut (the link goes away as the N-th STEP arrives).
// - STEP: a command as the program sends it, without its CR (a trailing '*'
//   stands for any ending), or one loader frame letter: X (erase), W
//   (upload), V (vectors). Printable ASCII, no blank at either end.
// - N counts from 1 (default 1), at most kMaxFaultCount; "#N+" (refuse and
//   drop only) means every time from the N-th on. The last '#' of the spec
//   starts N, so a command that holds '#' needs an explicit "#N".
// - restart-silent: the firmware started by the loader's restart after the
//   vectors never answers.
// Counts are those of the far end's own: commands that reach the text
// instrument (the longest matching STEP takes a command), well-formed frames
// of that letter that reach the loader.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

class LoaderFarEnd;
class TextInstrument;

enum class FaultKind { Silent, Refuse, Drop, Cut, RestartSilent };

constexpr int kMaxFaultCount = 10000;
constexpr size_t kMaxFaultStep = 128;

struct FaultSpec {
    FaultKind kind = FaultKind::Silent;
    std::string step;  // the command, or the frame letter as text
    char frame = 0;    // 'X', 'W' or 'V' when the step is a loader frame
    int nth = 1;
    bool onward = false;  // "#N+"
};

// One spec; false with `error` saying why when the text is not one.
bool ParseFault(std::string_view text, FaultSpec* out, std::string* error);

// The spec as the grammar writes it ("refuse@boot*#2+").
std::string FaultText(const FaultSpec& spec);

// Arms every fault: scripts on `instrument` for commands, the frame faults
// and the restart of `loader` (null: there is none). False with `error`
// when they cannot all hold (two at one time of one step, one that another
// makes unreachable, a second of one kind on the loader, a loader fault
// without a loader); nothing is armed then. Call under the sim's lock.
bool ArmFaults(const std::vector<FaultSpec>& faults, const std::shared_ptr<TextInstrument>& instrument,
               LoaderFarEnd* loader, std::string* error);

}  // namespace sim
