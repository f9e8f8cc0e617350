// The instrument kinds that are not data loggers, as far ends: the text
// instrument with the commands every such kind answers (self-check, data
// erase, battery, the seconds clock), a login where the kind has one, and a
// value store per kind for the settings it keeps across an update.
//
//   auto inst = std::make_shared<sim::KindInstrument>(sim::KvProfile());
//   sim::Sim s(inst);
//   ...
//   s.locked([&] { inst->postReply = "Code Corrupt!"; });
//   EXPECT_EQ(s.locked([&] { return inst->profile.values["adc15"]; }), "...");
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/sim_instrument.h"

namespace sim {

class KindInstrument : public TextInstrument {
public:
    explicit KindInstrument(Profile p);

    void handle(Link& link, const std::string& command) override;

    // "post" / "post -init": the body of the answer.
    std::string postReply = "Code Good!";
    // "yes" (data erase): the body; "DataFlash FAIL" for a broken data memory.
    std::string eraseReply = "OK";
    // "get -batt": the body; empty refuses the command.
    std::string batteryReply = "85";
    // With a login: every command but "get -ver", "login" and "logout" is
    // refused until the access code was given.
    bool requireLogin = true;

    // What the program did.
    int postCount = 0;
    int postInitCount = 0;
    int eraseCount = 0;
    int clockSets = 0;
    int64_t clockSeconds = 0;  // last "set -sec" value
};

// Kind 6 "OLITE 1.20": login; lang, contr, fvals, uvals, hadj, tau.
Profile OliteProfile();
// Kind 7 "QT 1.00": battery; contr, units, adc, sample; date-form clock.
Profile QtProfile();
// Kind 8 "QZ40 m.nr": adccal, loc, x, ext, and from 2.00 on also contr, config.
Profile Qz40Profile(const std::string& version = "QZ40 2.00");
// Kind 9 "QZ 1.00": battery; contr, fvals, units (a number), adc "50.98".
Profile QzProfile();
// Kind 11 "KRIG 1.00": adccal, wtoffset, wtfactory, p1offset, auto, sys.
Profile KrigProfile();
// Kind 12 "R7K 3.51": login; adccal, config.
Profile R7kProfile();
// Kind 13 "QCD 1.00": battery; i, sn.
Profile QcdKindProfile();
// Kind 14 "KV 1.00": battery; i, contr, adc15, adc30, units as text, cal 0..2.
Profile KvProfile();
// Kind 16 "KSA 1.00": sn, config.
Profile KsaKindProfile();
// Kind 17 "VT6C 1.00": login; sn, config.
Profile Vt6cProfile();

// By name ("olite", "qt", "qz40", "qz", "krig", "r7k", "qcd", "kv",
// "ksa-full", "vt6c"); false when unknown.
bool KindProfileByName(const std::string& name, Profile* out);
std::vector<std::string> KindProfileNames();

}  // namespace sim
