// Two copies of a unit's settings side by side, within the kind's capture
// mask: what an earlier copy would add to the live capture and taking it,
// and what a unit's own files hold otherwise than the unit reports.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "instrument/settings/questions.h"
#include "instrument/settings/store.h"

// How much a set of settings holds, to compare two copies.
struct Holding {
    uint32_t bits = 0;
    int32_t eqn = 0, user = 0, cal = 0;
    bool empty() const { return bits == 0; }
    bool atLeast(const Holding& o) const {
        return (bits & o.bits) == o.bits && eqn >= o.eqn && user >= o.user && cal >= o.cal;
    }
};
Holding HoldingOf(const Vorn_protocol& vp, SettingsMask loggerMask);

// Whether earlier holds a value, within the kind's capture mask, that the
// live capture lacks: only then is there anything to ask about.
bool WouldTake(const Vorn_protocol& live, uint32_t captured, const Vorn_protocol& earlier, uint32_t kindMask);
// Takes into vp what the earlier copy holds and vp could not read (not what
// the unit reports empty), within the kind's capture mask; with over, every
// value the copy holds, over what vp holds (a file of the unit's from before
// an erase is worth more than what the unit says since). *captured: the
// mask to report.
void TakeFromEarlier(Vorn_protocol* vp, const Vorn_protocol& earlier, uint32_t kindMask, uint32_t* captured,
                     const char* who, bool over = false);
// What a unit's own files (newest first; for each setting the newest that
// holds it counts) hold otherwise than the live capture reports it, within
// the kind's capture mask. A setting the unit reports empty (an empty text
// or list) differs from a value a file holds; one whose query failed is no
// difference: it is taken without a question.
std::vector<SettingDifference> OwnDifferences(const Vorn_protocol& live, uint32_t captured,
                                              const std::vector<const Vorn_protocol*>& newestFirst, uint32_t kindMask);
// The differences as one log text: key, the unit's and the file's values (a
// secret by its name alone, a list by its counts), "; "-separated.
std::string DifferencesLogText(const std::vector<SettingDifference>& differences);
