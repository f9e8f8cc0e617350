// A run that stopped before anything was erased takes back what its capture
// wrote. Another window's capture may have moved those files aside in the
// meantime, so each is found by its text wherever it lies by then.
#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "instrument/settings/earlier.h"
#include "instrument/settings/file_choice.h"
#include "instrument/settings/file_format.h"
#include "instrument/settings/folder.h"
#include "instrument/settings/keep.h"
#include "instrument/settings/lock.h"
#include "platform/sys_error.h"

namespace {

constexpr const char* kWho = "VPSaveInfo";

// The files read, each handed out once: the one that still lies where it
// was put, else the first other one of that text.
class Finder {
public:
    explicit Finder(EarlierFiles& all) : all_(all) {}
    const Earlier* find(uint64_t print, const std::string& placed) {
        if (print == 0) return nullptr;
        const Earlier* found = nullptr;
        for (const Earlier& e : all_.files) {
            if (!e.copy.read || e.copy.print != print || taken(&e)) continue;
            if (e.at.path == placed) {
                found = &e;
                break;
            }
            if (!found) found = &e;
        }
        if (found) taken_.push_back(found);
        return found;
    }

private:
    bool taken(const Earlier* e) const { return std::find(taken_.begin(), taken_.end(), e) != taken_.end(); }
    EarlierFiles& all_;
    std::vector<const Earlier*> taken_;
};

// One file the capture wrote and what it replaced of the unit's own.
struct Written {
    const Earlier* now;
    std::string placed;
    bool replaced;
    const std::string* text;
    int64_t ns;
};

// Keeps the first failure's code; a later one does not hide it.
struct Result {
    StatusCode code = 1;
    void fail(StatusCode r) {
        if (code == 1 || code == ERR_PARTIAL) code = r;
    }
};

// What it replaced of the unit's own is written back; a file that replaced
// nothing goes.
void TakeBack(const Vorn_protocol* vp, const SettingsDir& dir, const std::vector<Written>& written, Result* result) {
    for (const Written& w : written) {
        if (!w.now) {
            // Changed or removed since: whatever stands there now is not this run's.
            if (vp->log)
                LogPrint(vp->log, LOG_ERROR, kOperationsTag,
                         "%s could not take back the settings file it wrote as %s: it has changed or is gone", kWho,
                         w.placed.c_str());
            result->fail(ERR_PARTIAL);
            continue;
        }
        const std::string& at = w.now->at.path;
        const StatusCode r = w.replaced ? WriteSettingsTextIn(dir, at.c_str(), *w.text, w.ns)
                                        : (DirUnlink(dir, at) == 0 ? 1 : plat::SystemCode(errno));
        if (r < 0) {
            if (vp->log)
                LogPrint(vp->log, LOG_ERROR, kOperationsTag,
                         "%s received error %d trying to take back the settings file %s", kWho, r, at.c_str());
            result->fail(r);
        }
    }
}

// Back where each was, only to a place that is free by now. moved: where
// each of moves lies now, in the reverse order.
void PutBack(const Vorn_protocol* vp, const SettingsDir& dir, const std::vector<SettingsFileMove>& moves,
             const std::vector<const Earlier*>& moved, Result* result) {
    size_t i = 0;
    for (auto m = moves.rbegin(); m != moves.rend(); ++m, ++i) {
        const Earlier* now = moved[i];
        if (!now) {
            if (vp->log)
                LogPrint(vp->log, LOG_ERROR, kOperationsTag,
                         "%s could not put back the settings file it kept as %s: it has changed or is gone", kWho,
                         m->to.c_str());
            result->fail(ERR_PARTIAL);
            continue;
        }
        if (now->at.path == m->from) continue;
        int err = 0;
        if (!MoveSettingsFile(dir, now->at.path, m->from, &err)) {
            if (vp->log)
                LogPrint(vp->log, LOG_ERROR, kOperationsTag,
                         "%s could not put the settings file %s back as %s (error %d)", kWho, now->at.path.c_str(),
                         m->from.c_str(), err);
            result->fail(err == EEXIST ? ERR_PARTIAL : plat::SystemCode(err));
        }
    }
}

}  // namespace

StatusCode WithdrawCapturedSettings(const Vorn_protocol* vp, const char* path, const SettingsFileChoice& choice) {
    if (!vp || !path || !path[0]) return ERR_ARGUMENT;
    if (choice.wrotePrint == 0 && choice.wrotePrevPrint == 0 && choice.moves.empty()) return 0;
    SettingsFolderLock lock(path);
    if (!lock.ok()) {
        LogLockNotHad(vp->log, kWho, lock);
        return ERR_SETTINGS_FILE_ACCESS;
    }
    // Everything in the folder locked, wherever it lies by now.
    const SettingsDir dir = lock.dir();
    EarlierFiles all;
    ReadAllEarlier(*vp, dir, path, choice.serial, kWho, &all);
    // Everything is found before anything changes: a text written back is
    // the very text of the ".prev" copy still to be found.
    Finder finder(all);
    const std::string prevPath = std::string(path) + kPreviousSuffix;
    std::vector<Written> written;
    if (choice.wrotePrint != 0)
        written.push_back(
            {finder.find(choice.wrotePrint, path), path, choice.replaced, &choice.replacedText, choice.replacedNs});
    if (choice.wrotePrevPrint != 0)
        written.push_back({finder.find(choice.wrotePrevPrint, prevPath), prevPath, choice.replacedPrev,
                           &choice.replacedPrevText, choice.replacedPrevNs});
    std::vector<const Earlier*> moved;
    for (auto m = choice.moves.rbegin(); m != choice.moves.rend(); ++m) moved.push_back(finder.find(m->print, m->to));

    Result result;
    TakeBack(vp, dir, written, &result);
    PutBack(vp, dir, choice.moves, moved, &result);
    if (result.code == 1 && vp->log)
        LogPrint(vp->log, LOG_MILESTONE, kOperationsTag, "%s took back the settings file %s: nothing was erased", kWho,
                 path);
    return result.code;
}
