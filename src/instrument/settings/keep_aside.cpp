// Moving an earlier file that is not this unit's out of the way.
#include "instrument/settings/keep_aside.h"

#include <algorithm>

#include "instrument/settings/file_choice.h"
#include "instrument/settings/file_format.h"
#include "instrument/settings/keep.h"

bool KeepAside(const Vorn_protocol& vp, const SettingsDir& dir, const char* path, Earlier* e, const std::string& unit,
               SettingsFileChoice* choice) {
    int err = 0;
    const std::string from = e->at.path;
    // A file whose serial is not recognised is kept under the empty serial, which
    // KeptSettingsFilePath writes as "unknown".
    const std::string to = KeepSettingsFileAside(dir, path, from, e->unrecognised() ? std::string() : e->serial, &err);
    // On failure nothing in e or choice changes and false is returned. True means the file now
    // stands at to.
    if (to.empty()) {
        if (vp.log)
            LogPrint(vp.log, LOG_ERROR, kOperationsTag,
                     "VPSaveInfo could not keep the settings file %s aside (error %d)", from.c_str(), err);
        return false;
    }
    // These are set only after a successful move, so the caller can tell which earlier files have
    // left their place.
    e->moved = true;
    e->keptAs = to;
    // A file counts as another instrument's only when its serial and the unit's are both known and
    // differ. A file without a recognised serial, or an unknown unit, never counts.
    const bool another = !e->unrecognised() && !e->serial.empty() && !unit.empty() && e->serial != unit;
    if (choice) {
        // The user is told of other units' files once; a file the user
        // declined is no news.
        auto listed = [&e](const std::vector<std::string>& v) {
            return std::find(v.begin(), v.end(), e->serial) != v.end();
        };
        // Several calls can share one choice, so each serial is listed at most once.
        if (another && !listed(choice->keptSerials) && !listed(choice->declinedSerials))
            choice->keptSerials.push_back(e->serial);
        // A file nobody's name is on goes back where it was when this run
        // takes back what it wrote.
        if (e->copy.read && e->serial.empty()) choice->moves.push_back({from, to, e->copy.print});
    }
    // Without a log the move and the records are already done.
    if (!vp.log) return true;
    const char* file = from.c_str();
    // Only the first matching reason is logged. Size is tested before the read error, and the NUL
    // byte before other refusals. For example, an unreadable file above 1048576 bytes logs its
    // size, not its error code.
    if (e->unreadable() && e->at.size > kSettingsFileMax) {
        LogPrint(vp.log, LOG_ERROR, kOperationsTag,
                 "VPSaveInfo kept the settings file %s as %s: it is larger than %ld bytes", file, to.c_str(),
                 kSettingsFileMax);
    } else if (e->unreadable()) {
        LogPrint(vp.log, LOG_ERROR, kOperationsTag,
                 "VPSaveInfo kept the settings file %s as %s: it cannot be read (error %d)", file, to.c_str(),
                 e->copy.readStatus);
    } else if (e->refused() && e->copy.nulHeld) {
        LogPrint(vp.log, LOG_ERROR, kOperationsTag, "VPSaveInfo kept the settings file %s as %s: it holds a NUL byte",
                 file, to.c_str());
    } else if (e->refused()) {
        LogPrint(vp.log, LOG_ERROR, kOperationsTag,
                 "VPSaveInfo kept the settings file %s as %s: it holds no settings of this kind (error %d)", file,
                 to.c_str(), e->copy.refusal);
    } else if (another) {
        LogPrint(vp.log, LOG_ERROR, kOperationsTag, "VPSaveInfo kept the settings file %s of another instrument as %s",
                 file, to.c_str());
    } else if (e->keptOwn) {
        LogPrint(vp.log, LOG_ERROR, kOperationsTag,
                 "VPSaveInfo kept the settings file %s of this instrument, not written to it, as %s", file, to.c_str());
    } else {
        LogPrint(vp.log, LOG_ERROR, kOperationsTag,
                 "VPSaveInfo kept the settings file %s, not taken for this instrument, as %s", file, to.c_str());
    }
    return true;
}
