// Whose earlier files a capture or a restore takes: the questions to the
// user, asked with the folder unlocked, and the chosen file found again by
// its text once the folder is locked again.
#include "instrument/settings/choose.h"

#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "instrument/settings/compare.h"
#include "instrument/settings/keep.h"
#include "instrument/settings/whose.h"
#include "sdi12/vorn_sdi12.h"

namespace {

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
            LogPrint(vp->log, LOG_ERROR, kOperationsTag,
                     "VPSaveInfo found the settings file %s changed since the question; it is kept", e.at.path.c_str());
        e.ours = false;
        e.keptOwn = true;
        if (choice) choice->keptOwnPrints.push_back(e.copy.print);
    }
}

const char* OwnAnswerText(EarlierAnswer answer) {
    switch (answer.kind) {
        case EarlierAnswer::Yes: return "Yes, every value of it is written back";
        case EarlierAnswer::Discard: return "Discard, the instrument's values stand and the file is set aside for good";
        default: return "No, the instrument's values stand and the file is kept";
    }
}

// Discard: each file of the unit's that was asked about goes where no
// settings file is ever read again, and is dropped from *all. One that
// cannot be moved stays as a kept file, as after No.
void DiscardOwn(const Vorn_protocol* vp, const SettingsDir& dir, const char* path, EarlierFiles* all,
                const std::vector<uint64_t>& asked, const std::string& unit, SettingsFileChoice* choice) {
    for (auto e = all->files.begin(); e != all->files.end();) {
        if (!e->ours || std::find(asked.begin(), asked.end(), e->copy.print) == asked.end()) {
            ++e;
            continue;
        }
        int err = 0;
        const std::string to = DiscardSettingsFile(dir, path, e->at.path, unit, &err);
        if (to.empty()) {
            if (vp->log)
                LogPrint(vp->log, LOG_ERROR, kOperationsTag,
                         "VPSaveInfo could not set the settings file %s aside (error %d); it is kept",
                         e->at.path.c_str(), err);
            ++e;
            continue;
        }
        if (vp->log)
            LogPrint(
                vp->log, LOG_ERROR, kOperationsTag,
                "VPSaveInfo set the settings file %s of this instrument aside for good as %s; it is never read again",
                e->at.path.c_str(), to.c_str());
        if (choice) choice->notWrittenBack.push_back({unit, to, SettingsNotWrittenBack::Discarded});
        WipeCopy(&e->copy);
        e = all->files.erase(e);
    }
}

// A unit that names itself: its own files hold what it had when they were
// written. What it could not report at all is taken from them without a
// question; where it reports other values than they hold (an empty one
// included), the user is asked (with the folder unlocked) before any of
// theirs goes over the unit's. True: every value of its files goes over the
// unit's. False: its files are kept (keptOwn) and give only what the unit
// could not report, or, discarded, are set aside and give nothing.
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
    file.offerDiscard = true;
    if (vp->log)
        LogPrint(vp->log, LOG_ERROR, kOperationsTag,
                 "VPSaveInfo found the settings file %s of this instrument holding other values than it reports: %s",
                 file.path.c_str(), DifferencesLogText(differences).c_str());
    EarlierAnswer answer;
    if (choice && choice->ask) {
        lock->release();
        all->wipe();
        answer = choice->ask(file);
        if (answer.kind == EarlierAnswer::NoToAll) answer = EarlierAnswer::No;
        if (vp->log)
            LogPrint(vp->log, LOG_ERROR, kOperationsTag,
                     "VPSaveInfo asked whether to write the settings file %s over what the instrument reports: %s",
                     file.path.c_str(), OwnAnswerText(answer));
        if (!lock->relock()) return false;
        ReadAllEarlier(*vp, lock->dir(), path, unit, kSave, all);
        for (Earlier& e : all->files)
            if (e.copy.read && e.serial == unit) e.ours = true;
        if (answer.kind == EarlierAnswer::Discard) DiscardOwn(vp, lock->dir(), path, all, asked, unit, choice);
    } else if (vp->log) {
        LogPrint(vp->log, LOG_ERROR, kOperationsTag,
                 "VPSaveInfo kept the settings file %s: nobody could be asked whether to write it over what the "
                 "instrument reports",
                 file.path.c_str());
    }
    const bool yes = answer.kind == EarlierAnswer::Yes;
    KeepOwnNotAsked(vp, all, asked, yes, choice);
    return yes;
}

}  // namespace

uint64_t AskAboutEarlier(EarlierFiles& all, const std::vector<size_t>& candidates, SettingsFileChoice* choice,
                         bool eachFile) {
    if (!choice || !choice->ask || candidates.empty()) return 0;
    struct Question {
        EarlierSettingsFile file;
        uint64_t print;
        std::vector<uint64_t> prints;  // every file the question stands for
    };
    std::vector<Question> questions;
    std::vector<std::string> serials;
    for (const size_t i : candidates) {
        const Earlier& e = all.files[i];
        std::vector<uint64_t> prints{e.copy.print};
        if (!eachFile && !e.serial.empty()) {
            // One question for every file of a serial number.
            if (std::find(serials.begin(), serials.end(), e.serial) != serials.end()) continue;
            serials.push_back(e.serial);
            prints.clear();
            for (const Earlier& f : all.files)
                if (f.copy.read && f.serial == e.serial) prints.push_back(f.copy.print);
        }
        EarlierSettingsFile file{e.at.path, e.at.role, e.serial, e.at.savedNs};
        const VornSDI12* link = e.copy.vp->sensorLink;
        if (link && e.copy.vp->kind == KIND_DIGITAL_SENSOR) {
            file.address = link->address;
            file.sensorType = link->sensorType;
        }
        questions.push_back({file, e.copy.print, prints});
    }
    all.wipe();
    const int count = static_cast<int>(questions.size());
    bool noToAll = false;
    for (int q = 0; q < count; ++q) {
        Question& question = questions[q];
        if (!noToAll) {
            question.file.index = q + 1;
            question.file.count = count;
            // Many files: once one was declined, the rest can be at once.
            question.file.offerNoToAll = q > 0;
            const EarlierAnswer answer = choice->ask(question.file);
            if (answer.kind == EarlierAnswer::Yes) return question.print;
            noToAll = answer.kind == EarlierAnswer::NoToAll && question.file.offerNoToAll;
        }
        choice->declined += static_cast<int>(question.prints.size());
        choice->declinedPrints.insert(choice->declinedPrints.end(), question.prints.begin(), question.prints.end());
        const std::string& sn = question.file.serial;
        if (!sn.empty() && std::find(choice->declinedSerials.begin(), choice->declinedSerials.end(), sn) ==
                               choice->declinedSerials.end())
            choice->declinedSerials.push_back(sn);
    }
    return 0;
}

Earlier* ChosenAgain(const Vorn_protocol& vp, EarlierFiles& all, uint64_t print, const char* who) {
    if (print == 0) return nullptr;
    Earlier* e = all.withPrint(print);
    if (!e && vp.log)
        LogPrint(vp.log, LOG_ERROR, kOperationsTag, "%s found the chosen settings file changed or gone; nothing taken",
                 who);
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

bool FolderLockedFor(SettingsFileChoice* choice, VornLog* log, const SettingsFolderLock& lock, const char* who) {
    if (FolderLocked(log, lock, who)) return true;
    if (choice) {
        choice->lockPath = lock.lockPath();
        choice->lockError = lock.error();
    }
    return false;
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
        LogPrint(vp->log, LOG_ERROR, kOperationsTag,
                 "VPSaveInfo takes the settings file %s for an instrument without a serial number", e->at.path.c_str());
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
    declinedPrints.clear();
    notWrittenBack.clear();
    keptOwnPrints.clear();
    serial.clear();
    ownPrints.clear();
    removeTakenOnly = false;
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
