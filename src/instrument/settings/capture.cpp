// The store's side of a capture: with the folder locked, the unit's earlier
// files are chosen and taken from, other units' files make room, and the
// capture is written with the unit's earlier file kept as its ".prev".
#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "instrument/settings/choose.h"
#include "instrument/settings/compare.h"
#include "instrument/settings/earlier.h"
#include "instrument/settings/file_choice.h"
#include "instrument/settings/file_format.h"
#include "instrument/settings/keep_aside.h"
#include "instrument/settings/lock.h"
#include "instrument/settings/questions.h"
#include "instrument/settings/store.h"
#include "instrument/settings/whose.h"
#include "platform/sys_error.h"

namespace {

constexpr const char* kSave = "VPSaveInfo";

// What stands at path now, known by its text: 0 when no regular file of
// ours is there.
uint64_t PrintAt(const SettingsDir& dir, const std::string& path) {
    std::string text;
    if (ReadSettingsTextIn(dir, path.c_str(), true, &text) < 0) return 0;
    const uint64_t print = SettingsTextPrint(text);
    explicit_bzero(text.data(), text.size());
    return print;
}

// What stops a settings file being written at path: something that is no
// regular file at its temporary name or at its own name, else path itself.
std::string WriteBlockedAt(const SettingsDir& dir, const char* path) {
    for (const std::string& at : {std::string(path) + kTempSuffix, std::string(path)}) {
        struct stat st {};
        if (DirLstat(dir, at, &st) == 0 && !S_ISREG(st.st_mode)) return at;
    }
    return path;
}

// Its own files hold what it had before an erase that did not finish: with
// the user's leave (or where they agree with the unit) each value they hold
// goes over what the unit says now (its new firmware's own), the newest file
// last so that it wins; the capture gives only what no file holds. Files it
// kept give only what the unit does not report, the newest first.
void TakeFromOwn(Vorn_protocol* vp, const EarlierFiles& earlier, uint32_t mask, bool over, uint32_t* captured,
                 SettingsFileChoice* choice) {
    const std::vector<size_t> order = earlier.newestFirst();
    for (auto i = order.rbegin(); i != order.rend(); ++i)
        if (over && earlier.files[*i].ours) {
            TakeFromEarlier(vp, *earlier.files[*i].copy.vp, mask, captured, kSave, true);
            NoteOwn(choice, earlier.files[*i].copy.print);
        }
    for (const size_t i : order)
        if (earlier.files[i].keptOwn || (!over && earlier.files[i].ours))
            TakeFromEarlier(vp, *earlier.files[i].copy.vp, mask, captured, kSave, false);
}

// The earlier file becomes the ".prev" copy only when it is this unit's and
// holds at least as much as the copy there now.
void KeepAsPrevious(const Vorn_protocol& vp, const SettingsDir& dir, const char* path, const Earlier& file,
                    Earlier* prev, const std::string& unit, SettingsFileChoice* choice) {
    if (choice) {
        choice->replaced = true;
        choice->replacedText = file.copy.text;
        choice->replacedNs = file.at.savedNs;
    }
    const bool prevHeld = prev && prev->ours;
    bool prevFree = !prev || !(prev->unrecognised() || (prev->copy.read && !prev->ours && !prev->moved));
    if (prev && prev->unrecognised()) prevFree = KeepAside(vp, dir, path, prev, unit, choice);
    if (!prevFree || (prevHeld && !file.copy.holding.atLeast(prev->copy.holding))) return;
    const std::string prevPath = std::string(path) + kPreviousSuffix;
    const StatusCode k = WriteSettingsTextIn(dir, prevPath.c_str(), file.copy.text, file.at.savedNs);
    if (k < 0 && vp.log)
        LogPrint(vp.log, LOG_ERROR, kOperationsTag,
                 "VPSaveInfo received error %d trying to keep the earlier settings file", k);
    if (k > 0 && choice) {
        choice->wrotePrevPrint = file.copy.print;
        if (prevHeld) {
            choice->replacedPrev = true;
            choice->replacedPrevText = prev->copy.text;
            choice->replacedPrevNs = prev->at.savedNs;
        }
    }
}

// Other units' files make room; so does a file that cannot be read or holds
// no settings of this kind, but only where this unit's file is about to be
// written. False: the file at the usual name could not be moved aside, so it
// must not be written over.
bool MakeRoom(const Vorn_protocol& vp, const SettingsDir& dir, const char* path, EarlierFiles& earlier,
              const std::string& unit, SettingsFileChoice* choice) {
    bool usualFree = true;
    Earlier* file = earlier.role(EarlierRole::Usual);
    Earlier* prev = earlier.role(EarlierRole::Previous);
    if (file && (file->unrecognised() || (file->copy.read && !file->ours)))
        usualFree = KeepAside(vp, dir, path, file, unit, choice);
    if (prev && prev->copy.read && !prev->ours) (void)KeepAside(vp, dir, path, prev, unit, choice);
    if (file && file->ours) KeepAsPrevious(vp, dir, path, *file, prev, unit, choice);
    return usualFree;
}

// The kept settings this capture does not write back to the unit, where
// they lie once room is made: the unit's own files it kept (No, Discard's
// are told when set aside), and, where the user declined every file
// offered, those.
void NoteNotWrittenBack(const EarlierFiles& earlier, SettingsFileChoice* choice) {
    if (!choice) return;
    const bool noneTaken =
        std::none_of(earlier.files.begin(), earlier.files.end(), [](const Earlier& e) { return e.ours; });
    const std::vector<uint64_t>& declined = choice->declinedPrints;
    for (const Earlier& e : earlier.files) {
        const bool wasDeclined =
            noneTaken && e.copy.read && std::find(declined.begin(), declined.end(), e.copy.print) != declined.end();
        if (e.keptOwn || wasDeclined)
            choice->notWrittenBack.push_back(
                {e.serial, e.keptAs.empty() ? e.at.path : e.keptAs,
                 e.keptOwn ? SettingsNotWrittenBack::Kept : SettingsNotWrittenBack::Declined});
    }
}

StatusCode WriteFailed(const Vorn_protocol& vp, const SettingsDir& dir, const char* path, bool usualFree, StatusCode w,
                       SettingsFileChoice* choice) {
    if (vp.log)
        LogPrint(vp.log, LOG_ERROR, kOperationsTag,
                 "VPSaveInfo received error %d trying to save device settings to a temp file", w);
    const int err = w <= kSystemErrorBase ? static_cast<int>(kSystemErrorBase - w) : 0;
    const std::string at = usualFree ? WriteBlockedAt(dir, path) : std::string(path ? path : "");
    if (vp.log)
        LogPrint(vp.log, LOG_ERROR, kOperationsTag, "VPSaveInfo could not write the settings file %s: %s", at.c_str(),
                 err         ? plat::ErrorText(err).c_str()
                 : usualFree ? "the write failed"
                             : "the file there could not be moved aside");
    if (choice) {
        choice->writeFailedPath = at;
        choice->writeErrno = err;
    }
    return ERR_SETTINGS_FILE_WRITE;
}

}  // namespace

struct SettingsCaptureFiles::State {
    const char* path = nullptr;
    SettingsFileChoice* choice = nullptr;
    std::optional<SettingsFolderLock> lock;
    EarlierFiles earlier;
    std::string unit;
};

SettingsCaptureFiles::SettingsCaptureFiles(const char* path, SettingsFileChoice* choice)
    : s_(std::make_unique<State>()) {
    s_->path = path;
    s_->choice = choice;
    // Nothing of an earlier capture's record carries over to this one.
    if (choice) choice->clearOut();
}

SettingsCaptureFiles::~SettingsCaptureFiles() = default;

StatusCode SettingsCaptureFiles::takeUnitsFiles(Vorn_protocol* vp, uint32_t mask, uint32_t* captured) {
    State& s = *s_;
    if (s.path && s.path[0]) s.lock.emplace(s.path);
    s.unit = UnitSerial(*vp, *captured);
    if (s.lock && s.lock->ok()) {
        ReadAllEarlier(*vp, s.lock->dir(), s.path, s.unit, kSave, &s.earlier);
        bool over = true;
        s.unit = ChooseOwn(vp, s.path, mask, *captured, &*s.lock, &s.earlier, s.choice, &over);
        TakeFromOwn(vp, s.earlier, mask, over, captured, s.choice);
    }
    // A folder that could not be locked is left as it is: nothing of it is
    // read, moved or written.
    if (s.lock && !FolderLockedFor(s.choice, vp->log, *s.lock, kSave)) return ERR_SETTINGS_FILE_ACCESS;
    return 1;
}

StatusCode SettingsCaptureFiles::write(Vorn_protocol* vp) {
    State& s = *s_;
    if (s.choice) s.choice->serial = s.unit;
    // Everything goes to the folder locked, wherever it lies by now.
    const SettingsDir dir = s.lock ? s.lock->dir() : SettingsDir();
    const bool usualFree = s.lock.has_value() && MakeRoom(*vp, dir, s.path, s.earlier, s.unit, s.choice);
    NoteNotWrittenBack(s.earlier, s.choice);
    s.earlier.wipe();
    // A file that could not be moved aside is never written over.
    const StatusCode w = !usualFree ? ERR_FAILED : WriteInfoFileIn(vp, dir, s.path);
    if (w < 0) return WriteFailed(*vp, dir, s.path, usualFree, w, s.choice);
    if (s.choice) {
        s.choice->wrotePrint = PrintAt(dir, s.path);
        NoteOwn(s.choice, s.choice->wrotePrint);
        NoteOwn(s.choice, s.choice->wrotePrevPrint);
    }
    s.lock.reset();
    return 1;
}
