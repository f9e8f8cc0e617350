// The store's side of a restore that captured nothing in its run: which
// file to take, when only the loader answered and the unit cannot say who
// it is, and reading it back.
#include <algorithm>
#include <string>
#include <vector>

#include "instrument/settings/choose.h"
#include "instrument/settings/compare.h"
#include "instrument/settings/earlier.h"
#include "instrument/settings/file_choice.h"
#include "instrument/settings/file_format.h"
#include "instrument/settings/index.h"
#include "instrument/settings/lock.h"
#include "instrument/settings/questions.h"
#include "instrument/settings/store.h"
#include "instrument/settings/whose.h"

namespace {

constexpr const char* kRestore = "VPRestoreInfo";

// What reading the usual file gives: 1 read, else its code.
StatusCode UsualRead(const SettingsDir& dir, const char* path, const Earlier* usual) {
    if (!usual) return ERR_SETTINGS_FILE_MISSING;
    if (!usual->at.regular) {
        // A link or a device in its place: the reader's own answer.
        std::string text;
        const StatusCode r = ReadSettingsTextIn(dir, path, true, &text);
        return r > 0 ? ERR_SETTINGS_FILE_HANDLE : r;
    }
    return usual->copy.readStatus < 0 ? usual->copy.readStatus : usual->copy.read ? 1 : ERR_UNEXPECTED_REPLY;
}

// Other files beside the usual one: each is asked about, newest first.
// Nobody to ask takes nothing: which one is this unit's is not known. The
// file chosen, read anew with the folder locked again; nullptr with *r the
// result when none is taken.
Earlier* AskWhichToRestore(const Vorn_protocol& vp, const char* path, SettingsFolderLock& lock, EarlierFiles& all,
                           StatusCode usualRead, SettingsFileChoice* choice, StatusCode* r) {
    const std::vector<size_t> candidates = all.newestFirst();
    for (Earlier& e : all.files) e.ours = false;
    *r = usualRead == 1 ? ERR_SETTINGS_FILE_MISSING : usualRead;
    if (candidates.empty() || !choice || !choice->ask) return nullptr;
    lock.release();
    // The unit cannot say which is its own: each file is a question of its
    // own, and only the one taken goes with the restore.
    const uint64_t print = AskAboutEarlier(all, candidates, choice, true);
    if (print == 0) {
        // Where the files declined lie by now, for the run's end to tell;
        // as they lay before the questions if the folder cannot be had.
        if (lock.relock()) ReadAllEarlier(vp, lock.dir(), path, std::string(), kRestore, &all);
        const std::vector<uint64_t>& declined = choice->declinedPrints;
        for (const Earlier& e : all.files)
            if (e.copy.read && std::find(declined.begin(), declined.end(), e.copy.print) != declined.end())
                choice->notWrittenBack.push_back({e.serial, e.at.path, SettingsNotWrittenBack::Declined});
        return nullptr;
    }
    lock.relock();
    if (!FolderLockedFor(choice, vp.log, lock, kRestore)) {
        *r = ERR_SETTINGS_FILE_ACCESS;
        return nullptr;
    }
    ReadAllEarlier(vp, lock.dir(), path, std::string(), kRestore, &all);
    Earlier* chosen = ChosenAgain(vp, all, print, kRestore);
    *r = ERR_SETTINGS_FILE_MISSING;
    if (!chosen) return nullptr;
    chosen->ours = true;
    PreviousWithUsual(all);
    return chosen;
}

// Reads the chosen file into vp; the usual file's own ".prev" fills what it
// lacks.
StatusCode TakeChosen(Vorn_protocol* vp, EarlierFiles& all, const Earlier& chosen, SettingsFileChoice* choice,
                      bool* calibrationKey) {
    const StatusCode r = ReadSettingsFamily(vp, chosen.copy.text.c_str());
    if (r < 0) return r;
    settings_text::Span calibration;
    *calibrationKey =
        settings_text::ScanValue(chosen.copy.text.c_str(), "calibration", &calibration) == settings_text::Found::Value;
    // Whose it is as the file says it; a serial number cut to its field
    // names nobody. Only what was taken goes once it is written back: by its
    // text, not by a serial number that other files, ones the user kept
    // among them, hold too.
    if (choice) {
        choice->serial = chosen.serial;
        choice->removeTakenOnly = true;
        NoteOwn(choice, chosen.copy.print);
    }
    const bool usual = chosen.at.role == EarlierRole::Usual;
    Earlier* prev = all.role(EarlierRole::Previous);
    if (usual && prev && prev->ours) {
        NoteOwn(choice, prev->copy.print);
        uint32_t held = HeldMaskOf(*vp);
        vp->loggerSettings.validMask = vp->savedMask;
        TakeFromEarlier(vp, *prev->copy.vp, VPCaptureMask(vp->kind, vp->deviceType.version), &held, kRestore);
        if (SettingsFamilyOf(vp->kind) == SettingsFamily::Logger) vp->savedMask = held;
    }
    if (vp->log && !usual)
        LogPrint(vp->log, LOG_ERROR, kOperationsTag, "VPRestoreInfo takes the settings file %s",
                 chosen.at.path.c_str());
    return 1;
}

}  // namespace

StatusCode ReadFileToRestore(Vorn_protocol* vp, const char* path, SettingsFileChoice* choice, bool* calibrationKey) {
    SettingsFolderLock lock(path);
    if (!FolderLockedFor(choice, vp->log, lock, kRestore)) return ERR_SETTINGS_FILE_ACCESS;
    EarlierFiles all;
    ReadAllEarlier(*vp, lock.dir(), path, std::string(), kRestore, &all);
    Earlier* usual = all.role(EarlierRole::Usual);
    const StatusCode usualRead = UsualRead(lock.dir(), path, usual);
    if (usual && usual->copy.read) {
        usual->ours = true;
        PreviousWithUsual(all);
    }
    // The usual file alone (with its own ".prev") is restored as it always
    // was.
    const bool alone =
        std::all_of(all.files.begin(), all.files.end(), [](const Earlier& e) { return !e.copy.read || e.ours; });
    Earlier* chosen = usual && usual->copy.read && alone ? usual : nullptr;
    if (!chosen) {
        StatusCode r = 0;
        chosen = AskWhichToRestore(*vp, path, lock, all, usualRead, choice, &r);
        if (!chosen) return r;
    }
    return TakeChosen(vp, all, *chosen, choice, calibrationKey);
}
