// Whose earlier files a capture or a restore takes: the questions to the
// user, asked with the folder unlocked, and the chosen file found again by
// its text once the folder is locked again.
#include "instrument/settings/choose.h"

#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "sdi12/vorn_sdi12.h"

namespace {

constexpr const char* kTag = "Vorn_protocol";
constexpr const char* kSave = "VPSaveInfo";


// Found again by their texts: a file of the unit's that changed while the
// question was open was not asked about, and is kept; so is every one of
// them after No.
void KeepOwnNotAsked(const Vorn_protocol* vp, EarlierFiles* all, const std::vector<uint64_t>& asked, bool yes,
                     SettingsFileChoice* choice) {
    for (Earlier& e : all->files) {
        if (!e.ours) continue;
        const bool wasAsked = std::find(asked.begin(), asked.end(), e.copy.print) != asked.end();
        if (yes && wasAsked) continue;
        if (yes && vp->log)
            LogPrint(vp->log, LOG_ERROR, kTag, "VPSaveInfo found the settings file %s changed since the question; it is kept",
                     e.at.path.c_str());
        e.ours = false;
        e.keptOwn = true;
        if (choice) choice->keptOwnPrints.push_back(e.copy.print);
    }
}

// A unit that names itself: its own files hold what it had when they were
// written. What it does not report is taken from them without a question;
// where it reports other values than they hold, the user is asked (with the
// folder unlocked) before any of theirs goes over the unit's. True: every
// value of its files goes over the unit's. False: its files are kept
// (keptOwn) and give only what the unit lacks.
bool AskAboutOwn(Vorn_protocol* vp, const char* path, uint32_t mask, uint32_t captured, const std::string& unit,
                 SettingsFolderLock* lock, EarlierFiles* all, SettingsFileChoice* choice) {
    std::vector<size_t> mine;
    std::vector<const Vorn_protocol*> copies;
    for (const size_t i : all->newestFirst())
        if (all->files[i].ours) {
            mine.push_back(i);
            copies.push_back(all->files[i].copy.vp.get());
        }
    if (mine.empty()) return true;
    const std::vector<SettingDifference> differences = OwnDifferences(*vp, captured, copies, mask);
    if (differences.empty()) return true;
    std::vector<uint64_t> asked;
    for (const size_t i : mine) asked.push_back(all->files[i].copy.print);
    const Earlier& newest = all->files[mine.front()];
    EarlierSettingsFile file{newest.at.path, newest.at.role, unit, newest.at.savedNs};
    file.differences = differences;
    if (vp->log)
        LogPrint(vp->log, LOG_ERROR, kTag,
                 "VPSaveInfo found the settings file %s of this instrument holding other values than it reports: %s",
                 file.path.c_str(), DifferencesLogText(differences).c_str());
    bool yes = false;
    if (choice && choice->ask) {
        lock->release();
        all->wipe();
        yes = choice->ask(file);
        if (vp->log)
            LogPrint(vp->log, LOG_ERROR, kTag,
                     "VPSaveInfo asked whether to write the settings file %s over what the instrument reports: %s",
                     file.path.c_str(),
                     yes ? "Yes, every value of it is written back"
                         : "No, the instrument's values stand and the file is kept");
        if (!lock->relock()) return false;
        ReadAllEarlier(*vp, lock->dir(), path, unit, kSave, all);
        for (Earlier& e : all->files)
            if (e.copy.read && e.serial == unit) e.ours = true;
    } else if (vp->log) {
        LogPrint(vp->log, LOG_ERROR, kTag,
                 "VPSaveInfo kept the settings file %s: nobody could be asked whether to write it over what the "
                 "instrument reports",
                 file.path.c_str());
    }
    KeepOwnNotAsked(vp, all, asked, yes, choice);
    return yes;
}

}  // namespace

uint64_t AskAboutEarlier(EarlierFiles& all, const std::vector<size_t>& candidates, SettingsFileChoice* choice) {
    if (!choice || !choice->ask || candidates.empty()) return 0;
    struct Question {
        EarlierSettingsFile file;
        uint64_t print;
        int files;  // one question stands for every file of a serial number
    };
    std::vector<Question> questions;
    std::vector<std::string> serials;
    for (const size_t i : candidates) {
        const Earlier& e = all.files[i];
        int files = 1;
        if (!e.serial.empty()) {
            if (std::find(serials.begin(), serials.end(), e.serial) != serials.end()) continue;
            serials.push_back(e.serial);
            files = static_cast<int>(std::count_if(all.files.begin(), all.files.end(), [&e](const Earlier& f) {
                return f.copy.read && f.serial == e.serial;
            }));
        }
        EarlierSettingsFile file{e.at.path, e.at.role, e.serial, e.at.savedNs};
        const VornSDI12* link = e.copy.vp->sensorLink;
        if (link && e.copy.vp->kind == KIND_DIGITAL_SENSOR) {
            file.address = link->address;
            file.sensorType = link->sensorType;
        }
        questions.push_back({file, e.copy.print, files});
    }
    all.wipe();
    const int count = static_cast<int>(questions.size());
    for (int q = 0; q < count; ++q) {
        questions[q].file.index = q + 1;
        questions[q].file.count = count;
        if (choice->ask(questions[q].file)) return questions[q].print;
        choice->declined += questions[q].files;
        if (!questions[q].file.serial.empty()) choice->declinedSerials.push_back(questions[q].file.serial);
    }
    return 0;
}

Earlier* ChosenAgain(const Vorn_protocol& vp, EarlierFiles& all, uint64_t print, const char* who) {
    if (print == 0) return nullptr;
    Earlier* e = all.withPrint(print);
    if (!e && vp.log)
        LogPrint(vp.log, LOG_ERROR, kTag, "%s found the chosen settings file changed or gone; nothing taken", who);
    return e;
}

void PreviousWithUsual(EarlierFiles& all) {
    Earlier* usual = all.role(EarlierRole::Usual);
    Earlier* prev = all.role(EarlierRole::Previous);
    if (usual && prev && usual->ours && prev->copy.read && prev->serial == usual->serial) prev->ours = true;
}

void NoteOwn(SettingsFileChoice* choice, uint64_t print) {
    if (choice && print != 0) choice->ownPrints.push_back(print);
}

std::string ChooseOwn(Vorn_protocol* vp, const char* path, uint32_t mask, uint32_t captured, SettingsFolderLock* lock,
                      EarlierFiles* all, SettingsFileChoice* choice, bool* over) {
    *over = true;
    std::string unit = UnitSerial(*vp, captured);
    if (!unit.empty()) {
        for (Earlier& e : all->files)
            if (e.copy.read && e.serial == unit) e.ours = true;
        *over = AskAboutOwn(vp, path, mask, captured, unit, lock, all, choice);
        return unit;
    }
    std::vector<size_t> candidates;
    for (const size_t i : all->newestFirst())
        if (WouldTake(*vp, captured, *all->files[i].copy.vp, mask)) candidates.push_back(i);
    if (candidates.empty() || !choice || !choice->ask) return unit;
    lock->release();
    const uint64_t chosen = AskAboutEarlier(*all, candidates, choice);
    if (!lock->relock()) return unit;
    ReadAllEarlier(*vp, lock->dir(), path, unit, kSave, all);
    Earlier* e = ChosenAgain(*vp, *all, chosen, kSave);
    if (!e) return unit;
    e->ours = true;
    unit = e->serial;
    if (vp->log)
        LogPrint(vp->log, LOG_ERROR, kTag, "VPSaveInfo takes the settings file %s for an instrument without a serial number",
                 e->at.path.c_str());
    PreviousWithUsual(*all);
    if (!unit.empty())
        for (Earlier& f : all->files)
            if (f.copy.read && f.serial == unit) f.ours = true;
    return unit;
}

void SettingsFileChoice::clearOut() {
    keptSerials.clear();
    declined = 0;
    declinedSerials.clear();
    keptOwnPrints.clear();
    serial.clear();
    ownPrints.clear();
    wrotePrint = wrotePrevPrint = 0;
    replaced = replacedPrev = false;
    explicit_bzero(replacedText.data(), replacedText.size());
    explicit_bzero(replacedPrevText.data(), replacedPrevText.size());
    replacedText.clear();
    replacedPrevText.clear();
    replacedNs = replacedPrevNs = 0;
    moves.clear();
    writeFailedPath.clear();
    writeErrno = 0;
    lockPath.clear();
    lockError = 0;
}
