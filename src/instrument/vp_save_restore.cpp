// Settings capture before a firmware update and their restore after it.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "instrument/vorn_values.h"
#include "instrument/vp_inst_fields.h"
#include "instrument/vp_settings.h"
#include "instrument/vp_settings_earlier.h"
#include "instrument/vp_settings_index.h"
#include "instrument/vp_settings_lock.h"
#include "platform/sys_error.h"
#include "protocol/device_command.h"
#include "protocol/logger_settings.h"
#include "sdi12/vorn_sdi12.h"
#include "sdi12/vorn_sdi12_reply.h"

namespace {

constexpr const char* kTag = "Vorn_protocol";
constexpr const char* kSave = "VPSaveInfo";
constexpr const char* kRestore = "VPRestoreInfo";
constexpr InstInfoMask kOs4Mask = INFO_SN | INFO_CONFIG | INFO_USER | INFO_EQN | INFO_TADJ;

bool Stopped(StatusCode r) { return r == ERR_NO_ANSWER || r == ERR_ECHO; }

// Kind 15 reads its lists on their own: a list that came back short of its
// reported count (or whose count is unknown) must be known as such, since
// the update resets the instrument's lists. The order and the result are
// those of the one engine call over the kind's mask: serial number and
// configuration, the two lists, then tadj; a failure of the last step
// alone is that step's code, not a partial capture.
StatusCode CaptureOs4(Vorn_protocol* vp, bool* listsShort) {
    *listsShort = false;
    const StatusCode head = GetInstInfo(vp, INFO_SN | INFO_CONFIG);
    if (Stopped(head)) return head;
    InstrumentSettings& s = vp->instSettings;
    const StatusCode eqn = GetRecords_Serial(vp, &vp->eqnRecords, RECORD_EQN);
    if (eqn > 0 || (eqn == ERR_PARTIAL && vp->eqnRecords.count > 0)) s.mask |= INFO_EQN;
    const StatusCode user = GetRecords_Serial(vp, &vp->userRecords, RECORD_USER);
    if (user > 0 || (user == ERR_PARTIAL && vp->userRecords.count > 0)) s.mask |= INFO_USER;
    const StatusCode tail = GetInstInfo(vp, INFO_TADJ);
    if (Stopped(tail)) return tail;
    *listsShort = eqn == ERR_PARTIAL || user == ERR_PARTIAL;
    const bool earlier = head < 0 || eqn < 0 || user < 0;
    if (earlier) return ERR_PARTIAL;
    return tail < 0 ? tail : 1;
}

void SetSensorType(Vorn_protocol* vp) {
    char reply[32] = {};
    uint32_t len = sizeof reply;
    int32_t elapsed = 0;
    StatusCode r = DeviceCommand(vp->protocol, "set -sensor 0\r", '>', 1000, reply, &len, &elapsed);
    if (r > 0 && std::strstr(reply, "OK")) {
        if (vp->log) LogPrint(vp->log, LOG_MILESTONE, kTag, "VPSaveInfo set OLS4 sensor type to '0' (%d ms)", elapsed);
        return;
    }
    if (r > 0) r = ERR_UNEXPECTED_REPLY;
    if (r < 0 && vp->log)
        LogPrint(vp->log, LOG_MILESTONE, kTag, "VPSaveInfo received error %d setting OLS4 sensor type to '0' (%d ms)", r,
                 elapsed);
}

// The first 15 characters, the rest of the field zero.
template <size_t N>
void CopySerial(char (&field)[N], const char* serial) {
    std::memset(field, 0, N);
    std::memcpy(field, serial, strnlen(serial, N - 1 < 15 ? N - 1 : 15));
}

// Questions about earlier files, asked with the folder unlocked (a question
// waits on the user): newest first, "which of how many", a serial number
// already declined not asked about again. The fingerprint of the file
// taken, or 0 for none; *declined counts the No answers.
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

// A file the user chose, found again by its text once the folder is locked
// again; the log says so when it changed in the meantime.
Earlier* ChosenAgain(const Vorn_protocol& vp, EarlierFiles& all, uint64_t print, const char* who) {
    if (print == 0) return nullptr;
    Earlier* e = all.withPrint(print);
    if (!e && vp.log)
        LogPrint(vp.log, LOG_ERROR, kTag, "%s found the chosen settings file changed or gone; nothing taken", who);
    return e;
}

// The usual file's ".prev" belongs with it when both name the same unit
// (or neither names one).
void PreviousWithUsual(EarlierFiles& all) {
    Earlier* usual = all.role(EarlierRole::Usual);
    Earlier* prev = all.role(EarlierRole::Previous);
    if (usual && prev && usual->ours && prev->copy.read && prev->serial == usual->serial) prev->ours = true;
}

void NoteOwn(SettingsFileChoice* choice, uint64_t print) {
    if (choice && print != 0) choice->ownPrints.push_back(print);
}

// The folder's lock, or a log line saying why the files are left alone;
// the window is told through choice.
bool Locked(const Vorn_protocol& vp, const SettingsFolderLock& lock, const char* who,
            SettingsFileChoice* choice = nullptr) {
    if (lock.ok()) return true;
    LogLockNotHad(vp.log, who, lock);
    if (choice) {
        choice->lockPath = lock.lockPath();
        choice->lockError = lock.error();
    }
    return false;
}

// What stands at path now, known by its text: 0 when no regular file of
// ours is there.
uint64_t PrintAt(const std::string& path) {
    std::string text;
    if (ReadSettingsText(path.c_str(), true, &text) < 0) return 0;
    const uint64_t print = SettingsTextPrint(text);
    explicit_bzero(text.data(), text.size());
    return print;
}

using plat::SystemCode;

// What stops a settings file being written at path: something that is no
// regular file at its temporary name or at its own name, else path itself.
std::string WriteBlockedAt(const char* path) {
    for (const std::string& at : {std::string(path) + kTempSuffix, std::string(path)}) {
        struct stat st{};
        if (lstat(at.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return at;
    }
    return path;
}

}  // namespace

SettingsFamily SettingsFamilyOf(uint8_t kind) {
    switch (kind) {
        case KIND_QR5B:
        case KIND_QR50:
        case KIND_VS: return SettingsFamily::Logger;
        case KIND_DIGITAL_SENSOR: return SettingsFamily::Sensor;
        case KIND_OLITE:
        case KIND_QT:
        case KIND_QZ40:
        case KIND_QZ:
        case KIND_KRIG:
        case KIND_R7K:
        case KIND_QCD:
        case KIND_KV:
        case KIND_OS4:
        case KIND_KSA:
        case KIND_VT6C: return SettingsFamily::Instrument;
        default: return SettingsFamily::None;
    }
}

const char* SettingsFileType(uint8_t kind) {
    switch (kind) {
        case KIND_QR5B: return "Qr5b";
        case KIND_QR50: return "Qr50";
        case KIND_VS: return "Survane";
        default: break;
    }
    return SettingsFamilyOf(kind) == SettingsFamily::None ? nullptr : InstrumentKindTable.code[kind];
}

bool VPKindHasSettings(uint8_t kind) { return SettingsFamilyOf(kind) != SettingsFamily::None; }

uint32_t VPCaptureMask(uint8_t kind, uint32_t version) {
    switch (kind) {
        case KIND_QR5B: return 0x8000077;
        case KIND_QR50: return 0x7FFEFFF;
        case KIND_VS: return 0xD07;
        case KIND_OLITE: return 0x4000007A;
        case KIND_QT: return 0x100192;
        case KIND_QZ40: return version >= 200 ? 0x7000C12 : 0x7000400;
        case KIND_QZ: return 0xB2;
        case KIND_KRIG: return 0x80027402;
        case KIND_R7K: return 0xC00;
        case KIND_QCD: return 0x3;
        case KIND_KV: return 0xAC0013;
        case KIND_OS4: return kOs4Mask;
        case KIND_KSA:
        case KIND_VT6C: return 0x802;
        default: return 0;
    }
}

void Os4ConfigForSerial(const char* config, const char* oldSerial, const char* newSerial, char* out, size_t outSize) {
    (void)oldSerial;
    (void)newSerial;
    if (!out || outSize == 0) return;
    const size_t n = config ? strnlen(config, outSize - 1) : 0;
    if (config && out != config) std::memmove(out, config, n);
    out[n] = '\0';
}

namespace {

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
        ReadAllEarlier(*vp, path, unit, kSave, all);
        for (Earlier& e : all->files)
            if (e.copy.read && e.serial == unit) e.ours = true;
    } else if (vp->log) {
        LogPrint(vp->log, LOG_ERROR, kTag,
                 "VPSaveInfo kept the settings file %s: nobody could be asked whether to write it over what the "
                 "instrument reports",
                 file.path.c_str());
    }
    // Found again by their texts: a file of the unit's that changed while
    // the question was open was not asked about, and is kept.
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
    return yes;
}

// The files a capture takes from, with the folder locked: the unit's own
// by its serial number; for a unit without one, the file the user chose
// among those that hold what the capture lacks. May unlock the folder for
// the questions and lock it again (*all is then read anew). The unit's
// serial number afterwards (a chosen file's, for a unit without one);
// *over: whether the values of its files go over the capture's.
std::string ChooseOwn(Vorn_protocol* vp, const char* path, uint32_t mask, uint32_t captured,
                      SettingsFolderLock* lock, EarlierFiles* all, SettingsFileChoice* choice, bool* over) {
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
    ReadAllEarlier(*vp, path, unit, kSave, all);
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

}  // namespace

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

StatusCode VPSaveInfo(Vorn_protocol* vp, const char* path, SettingsFileChoice* choice) {
    if (!vp) return ERR_ARGUMENT;
    const SettingsFamily family = SettingsFamilyOf(vp->kind);
    if (family == SettingsFamily::None) {
        if (vp->log)
            LogPrint(vp->log, LOG_ERROR, kTag, "VPSaveInfo received error %d trying to collect device settings",
                     ERR_UNSUPPORTED);
        return ERR_UNSUPPORTED;
    }
    vp->notKept.clear();
    vp->notSealed.clear();
    if (choice) choice->clearOut();
    const bool named = path && path[0];

    const uint32_t mask = VPCaptureMask(vp->kind, vp->deviceType.version);
    uint32_t captured = 0;
    bool listsShort = false;
    StatusCode r;
    switch (family) {
        case SettingsFamily::Logger: {
            SettingsMask m = mask;
            r = DeviceSettings(vp->protocol, &vp->loggerSettings, &m, 0);
            if (r == ERR_NO_DEVICE_NAME) {
                vp->settingsCaptured = 0;
                vp->savedMask = 0;
                if (vp->log)
                    LogPrint(vp->log, LOG_MILESTONE, kTag, "VPSaveInfo does not save data for an uninitialized device");
                return ERR_NO_DEVICE_NAME;
            }
            captured = m;
            break;
        }
        case SettingsFamily::Sensor: r = SDIReadSensor(vp->sensorLink); break;
        default:
            if (vp->kind == KIND_OS4) {
                SetSensorType(vp);
                r = CaptureOs4(vp, &listsShort);
            } else {
                r = GetInstInfo(vp, mask);
            }
            captured = vp->instSettings.mask;
            break;
    }
    const bool failed = r < 0 && r != ERR_PARTIAL;
    if (failed) {
        if (vp->log)
            LogPrint(vp->log, LOG_ERROR, kTag, "VPSaveInfo received error %d trying to collect device settings", r);
        return r;
    }

    // From here on the files are read, decided on and written with the
    // folder locked; the serial traffic is over.
    std::optional<SettingsFolderLock> lock;
    if (named) lock.emplace(path);
    EarlierFiles earlier;
    std::string unit = UnitSerial(*vp, captured);
    if (lock && lock->ok()) {
        ReadAllEarlier(*vp, path, unit, kSave, &earlier);
        bool over = true;
        unit = ChooseOwn(vp, path, mask, captured, &*lock, &earlier, choice, &over);
        // Its own files hold what it had before an erase that did not
        // finish: with the user's leave (or where they agree with the unit)
        // each value they hold goes over what the unit says now (its new
        // firmware's own), the newest file last so that it wins; the capture
        // gives only what no file holds.
        const std::vector<size_t> order = earlier.newestFirst();
        for (auto i = order.rbegin(); i != order.rend(); ++i)
            if (over && earlier.files[*i].ours) {
                TakeFromEarlier(vp, *earlier.files[*i].copy.vp, mask, &captured, kSave, true);
                NoteOwn(choice, earlier.files[*i].copy.print);
            }
        // Files it kept give only what the unit does not report, the newest
        // first.
        for (const size_t i : order)
            if (earlier.files[i].keptOwn || (!over && earlier.files[i].ours))
                TakeFromEarlier(vp, *earlier.files[i].copy.vp, mask, &captured, kSave, false);
    }
    // A folder that could not be locked is left as it is: nothing of it is
    // read, moved or written.
    if (lock && !Locked(*vp, *lock, kSave, choice)) return ERR_SETTINGS_FILE_ACCESS;
    const Holding held = HoldingOf(*vp, captured);
    if (held.empty()) {
        // Nothing read is no capture: writing it would replace a good file
        // and the restore would put nothing back.
        r = r < 0 ? r : ERR_UNEXPECTED_REPLY;
        if (vp->log)
            LogPrint(vp->log, LOG_ERROR, kTag, "VPSaveInfo received error %d trying to collect device settings", r);
        return r;
    }
    // A short list counts as a capture (the user may go on with what was
    // read), but it is reported as what it is.
    if (listsShort && vp->log)
        LogPrint(vp->log, LOG_ERROR, kTag, "VPSaveInfo received error %d trying to collect device settings",
                 ERR_PARTIAL);
    vp->settingsCaptured = 1;
    if (family != SettingsFamily::Sensor) vp->savedMask = captured;
    if (choice) choice->serial = unit;

    bool usualFree = lock.has_value();
    if (usualFree) {
        const std::string prevPath = std::string(path) + kPreviousSuffix;
        Earlier* file = earlier.role(EarlierRole::Usual);
        Earlier* prev = earlier.role(EarlierRole::Previous);
        // Other units' files make room; so does a file that cannot be read,
        // but only where this unit's file is about to be written.
        if (file && (file->unreadable() || (file->copy.read && !file->ours)))
            usualFree = KeepAside(*vp, path, file, unit, choice);
        if (prev && prev->copy.read && !prev->ours) (void)KeepAside(*vp, path, prev, unit, choice);
        // The earlier file becomes the ".prev" copy only when it is this
        // unit's and holds at least as much as the copy there now.
        if (file && file->ours) {
            if (choice) {
                choice->replaced = true;
                choice->replacedText = file->copy.text;
                choice->replacedNs = file->at.savedNs;
            }
            const bool prevHeld = prev && prev->ours;
            bool prevFree = !prev || !(prev->unreadable() || (prev->copy.read && !prev->ours && !prev->moved));
            if (prev && prev->unreadable()) prevFree = KeepAside(*vp, path, prev, unit, choice);
            if (prevFree && (!prevHeld || file->copy.holding.atLeast(prev->copy.holding))) {
                const StatusCode k = WriteSettingsText(prevPath.c_str(), file->copy.text, file->at.savedNs);
                if (k < 0 && vp->log)
                    LogPrint(vp->log, LOG_ERROR, kTag,
                             "VPSaveInfo received error %d trying to keep the earlier settings file", k);
                if (k > 0 && choice) {
                    choice->wrotePrevPrint = file->copy.print;
                    if (prevHeld) {
                        choice->replacedPrev = true;
                        choice->replacedPrevText = prev->copy.text;
                        choice->replacedPrevNs = prev->at.savedNs;
                    }
                }
            }
        }
    }
    earlier.wipe();
    // A file that could not be moved aside is never written over.
    const StatusCode w = !usualFree ? ERR_FAILED : WriteInfoFile(vp, path);
    if (w < 0) {
        if (vp->log)
            LogPrint(vp->log, LOG_ERROR, kTag,
                     "VPSaveInfo received error %d trying to save device settings to a temp file", w);
        const int err = w <= kSystemErrorBase ? static_cast<int>(kSystemErrorBase - w) : 0;
        const std::string at = usualFree ? WriteBlockedAt(path) : std::string(path);
        if (vp->log)
            LogPrint(vp->log, LOG_ERROR, kTag, "VPSaveInfo could not write the settings file %s: %s", at.c_str(),
                     err ? plat::ErrorText(err).c_str()
                         : usualFree ? "the write failed" : "the file there could not be moved aside");
        if (choice) {
            choice->writeFailedPath = at;
            choice->writeErrno = err;
        }
        return ERR_SETTINGS_FILE_WRITE;
    }
    if (choice) {
        choice->wrotePrint = PrintAt(path);
        NoteOwn(choice, choice->wrotePrint);
        NoteOwn(choice, choice->wrotePrevPrint);
    }
    lock.reset();
    if (listsShort) return ERR_PARTIAL;
    if (vp->log)
        LogPrint(vp->log, LOG_MILESTONE, kTag,
                 "VPSaveInfo successfully retreived and saved device settings to a temp file");
    return 1;
}

namespace {

// Settings a restore held but could not write: named in the log, and the
// restore is partly done, so the file that holds them stays.
void NoteNotWritten(Vorn_protocol* vp, uint32_t bits, StatusCode* r) {
    const std::string names = SettingNames(*vp, bits);
    if (names.empty()) return;
    if (vp->log) LogPrint(vp->log, LOG_ERROR, kTag, "VPRestoreInfo could not write %s", names.c_str());
    if (*r >= 0) *r = ERR_PARTIAL;
}

// The resume path: only the loader answered, so the instrument cannot say
// who it is. The usual file alone (with its own ".prev") is restored as it
// always was; where other files lie beside it, each is asked about. Reads
// the chosen file into vp. 1 read, or the code of the usual file's read
// (-102 when nothing was chosen).
StatusCode ReadFileToRestore(Vorn_protocol* vp, const char* path, SettingsFileChoice* choice, bool* calibrationKey) {
    SettingsFolderLock lock(path);
    if (!Locked(*vp, lock, kRestore, choice)) return ERR_SETTINGS_FILE_ACCESS;
    EarlierFiles all;
    ReadAllEarlier(*vp, path, std::string(), kRestore, &all);
    Earlier* usual = all.role(EarlierRole::Usual);
    StatusCode usualRead = ERR_SETTINGS_FILE_MISSING;
    if (usual && !usual->at.regular) {
        // A link or a device in its place: the reader's own answer.
        std::string text;
        usualRead = ReadSettingsText(path, true, &text);
        if (usualRead > 0) usualRead = ERR_SETTINGS_FILE_HANDLE;
    } else if (usual) {
        usualRead = usual->copy.readStatus < 0 ? usual->copy.readStatus : usual->copy.read ? 1 : ERR_UNEXPECTED_REPLY;
    }
    std::vector<size_t> candidates = all.newestFirst();
    if (usual && usual->copy.read) {
        usual->ours = true;
        PreviousWithUsual(all);
    }
    const bool alone = std::all_of(candidates.begin(), candidates.end(),
                                   [&all](size_t i) { return all.files[i].ours; });
    Earlier* chosen = nullptr;
    if (usual && usual->copy.read && alone) {
        chosen = usual;
    } else {
        for (Earlier& e : all.files) e.ours = false;
        // Nobody to ask takes nothing: which one is this unit's is not known.
        if (candidates.empty() || !choice || !choice->ask)
            return usualRead == 1 ? ERR_SETTINGS_FILE_MISSING : usualRead;
        lock.release();
        const uint64_t print = AskAboutEarlier(all, candidates, choice);
        if (print == 0) return usualRead == 1 ? ERR_SETTINGS_FILE_MISSING : usualRead;
        lock.relock();
        if (!Locked(*vp, lock, kRestore, choice)) return ERR_SETTINGS_FILE_ACCESS;
        ReadAllEarlier(*vp, path, std::string(), kRestore, &all);
        chosen = ChosenAgain(*vp, all, print, kRestore);
        if (!chosen) return ERR_SETTINGS_FILE_MISSING;
        chosen->ours = true;
        PreviousWithUsual(all);
    }
    StatusCode r = ReadSettingsFamily(vp, chosen->copy.text.c_str());
    if (r < 0) return r;
    settings_text::Span calibration;
    *calibrationKey = settings_text::ScanValue(chosen->copy.text.c_str(), "calibration", &calibration) ==
                      settings_text::Found::Value;
    // Whose it is as the file says it; a serial number cut to its field
    // names nobody.
    const std::string serial = chosen->serial;
    if (choice) {
        choice->serial = serial;
        NoteOwn(choice, chosen->copy.print);
    }
    // The file's own earlier copy fills what the file lacks.
    Earlier* prev = all.role(EarlierRole::Previous);
    if (chosen->at.role == EarlierRole::Usual && prev && prev->ours) {
        NoteOwn(choice, prev->copy.print);
        uint32_t held = HeldMaskOf(*vp);
        vp->loggerSettings.validMask = vp->savedMask;
        TakeFromEarlier(vp, *prev->copy.vp, VPCaptureMask(vp->kind, vp->deviceType.version), &held, kRestore);
        if (SettingsFamilyOf(vp->kind) == SettingsFamily::Logger) vp->savedMask = held;
    }
    if (vp->log && chosen != usual)
        LogPrint(vp->log, LOG_ERROR, kTag, "VPRestoreInfo takes the settings file %s", chosen->at.path.c_str());
    return 1;
}

}  // namespace

StatusCode VPRestoreInfo(Vorn_protocol* vp, const char* path, const char* newSerialNumber,
                         SettingsFileChoice* choice) {
    if (!vp) return ERR_ARGUMENT;
    bool fromFile = false;
    bool calibrationKey = false;
    if (!vp->settingsCaptured) {
        vp->notKept.clear();
        vp->notSealed.clear();
        StatusCode r = !path || !path[0] ? ERR_ARGUMENT
                       : !VPKindHasSettings(vp->kind) ? ERR_UNSUPPORTED
                                                      : ReadFileToRestore(vp, path, choice, &calibrationKey);
        if (r < 0) {
            if (vp->log)
                LogPrint(vp->log, LOG_ERROR, kTag, "VPRestoreInfo received error %d trying to read device settings from %s",
                         r, path ? path : "");
            return r;
        }
        fromFile = true;
        vp->settingsCaptured = 1;
        vp->loggerSettings.validMask = vp->savedMask;
    }
    const char* newSn = (newSerialNumber && newSerialNumber[0]) ? newSerialNumber : nullptr;
    bool snRefused = false;
    if (newSn && HasControlChar(newSn)) {
        // It would end the command early and send the rest as commands.
        if (vp->log)
            LogPrint(vp->log, LOG_ERROR, kTag, "VPRestoreInfo refused the new serial number: it holds a control character");
        newSn = nullptr;
        snRefused = true;
    }

    StatusCode r;
    switch (SettingsFamilyOf(vp->kind)) {
        case SettingsFamily::Logger: {
            SettingsRecord& s = vp->loggerSettings;
            if (newSn) {
                CopySerial(s.serialNumber, newSn);
                s.validMask |= SETTING_SERIAL;
            }
            // Only what the kind keeps across an update is written back: the
            // capture's radio read and the file reader both mark a Survane's
            // trait, which it has no setting for, and writing it can only fail.
            const SettingsMask kept = VPCaptureMask(vp->kind, vp->deviceType.version);
            s.validMask &= kept | (newSn ? SettingsMask{SETTING_SERIAL} : 0u);
            if (s.validMask & SETTING_DEVID) s.validMask &= ~SETTING_SERIAL;
            const SettingsMask asked = s.validMask;
            r = DeviceSettings(vp->protocol, &s, &s.validMask, 1);
            if (!((r >= 0 || r == ERR_PARTIAL) && s.validMask != 0)) {
                // Nothing written is no restore, whatever the engine said.
                if (r >= 0) r = ERR_FAILED;
                if (vp->log)
                    LogPrint(vp->log, LOG_ERROR, kTag, "VPRestoreInfo received error %d trying to upload device settings",
                             r);
                return r;
            }
            NoteNotWritten(vp, asked & ~s.validMask, &r);
            break;
        }
        case SettingsFamily::Sensor: {
            VornSDI12* link = vp->sensorLink;
            StatusCode addressResult = 1;
            if (SDIIsAddress(link->address)) addressResult = SDISetSensorAddress(link, link->address);
            else if (vp->log)
                LogPrint(vp->log, LOG_ERROR, kTag, "VPRestoreInfo holds no sensor address; the address is not set");
            if (fromFile && !calibrationKey && link->x4Calibration[0] == '\0') {
                // A calibration left out of the file: writing nothing would
                // pass for a restore and the file would be deleted.
                if (vp->log)
                    LogPrint(vp->log, LOG_ERROR, kTag, "VPRestoreInfo holds no sensor calibration; nothing restored");
                r = ERR_VALUE;
                break;
            }
            // An empty text is the sensor's own (one never calibrated): it is
            // restored by writing nothing.
            r = SDISetSensorCalibration(link, link->x4Calibration);
            if (r >= 0 && link->x4Calibration[0] == '\0' && link->sensorType == 'y' && link->xaCalibration[0] != '\0') {
                // The second text goes only behind the first.
                if (vp->log)
                    LogPrint(vp->log, LOG_ERROR, kTag, "VPRestoreInfo could not write calXa: there is no first calibration");
                r = ERR_PARTIAL;
            }
            // A sensor left at the wrong address is lost to its logger: the
            // restore has failed, so the settings file must be kept.
            if (r >= 0 && addressResult < 0) r = addressResult;
            break;
        }
        case SettingsFamily::Instrument: {
            InstrumentSettings& s = vp->instSettings;
            // The same for the instruments: a file may hold more than the
            // kind keeps (an older file's hadj or adccal, a QZ40's settings
            // of firmware 2.00 for one below it).
            s.mask &= VPCaptureMask(vp->kind, vp->deviceType.version);
            if (vp->kind == KIND_OS4) {
                // A configuration worked out from nothing would corrupt the
                // instrument: only one that is held is ever written.
                if (s.config[0] == '\0') s.mask &= ~INFO_CONFIG;
                // The same for the serial number: written as held, never
                // as nothing.
                if (s.sn[0] == '\0') s.mask &= ~INFO_SN;
                if (newSn && s.config[0] != '\0') {
                    Os4ConfigForSerial(s.config, s.sn, newSn, s.config, sizeof s.config);
                    s.mask |= INFO_CONFIG;
                }
            }
            if (newSn) {
                CopySerial(s.sn, newSn);
                s.mask |= INFO_SN;
            }
            if ((s.mask & ~kInfoNoSettingWrite) == 0) {
                // Nothing to write back is no restore.
                if (vp->log) LogPrint(vp->log, LOG_ERROR, kTag, "VPRestoreInfo holds no settings to restore");
                r = ERR_FAILED;
                break;
            }
            InstInfoMask notWritten = 0;
            r = SetInstInfo(vp, s.mask, &notWritten);
            NoteNotWritten(vp, notWritten, &r);
            break;
        }
        case SettingsFamily::None:
        default: return ERR_UNSUPPORTED;
    }
    if (snRefused && r >= 0) r = ERR_PARTIAL;
    // What the file could not give back (a secret that no longer unseals)
    // is a restore that did not go through: the file is the only copy.
    if (fromFile && !vp->notKept.empty() && r >= 0) {
        if (vp->log)
            LogPrint(vp->log, LOG_ERROR, kTag, "VPRestoreInfo could not restore %s from the settings file",
                     vp->notKept.c_str());
        r = ERR_PARTIAL;
    }
    if ((r >= 0 || r == ERR_PARTIAL) && vp->log)
        LogPrint(vp->log, LOG_MILESTONE, kTag, "VPRestoreInfo successfully restored device setting");
    return r;
}

StatusCode RemoveRestoredSettingsFiles(const Vorn_protocol* vp, const char* path, const SettingsFileChoice& choice,
                                       std::vector<SettingsFileNotRemoved>* notRemoved) {
    if (!vp || !path || !path[0]) return ERR_ARGUMENT;
    SettingsFolderLock lock(path);
    if (!Locked(*vp, lock, kRestore)) {
        if (notRemoved) notRemoved->push_back({lock.lockPath(), lock.error(), true});
        return ERR_SETTINGS_FILE_ACCESS;
    }
    StatusCode result = 1;
    auto remove = [&](const std::string& name) {
        if (unlink(name.c_str()) == 0 || errno == ENOENT || errno == EISDIR) return;
        const int err = errno;
        result = SystemCode(err);
        if (vp->log)
            LogPrint(vp->log, LOG_ERROR, kTag, "VPRestoreInfo could not remove the settings file %s: %s (error %d)",
                     name.c_str(), plat::ErrorText(err).c_str(), err);
        if (notRemoved) notRemoved->push_back({name, err, false});
    };
    const std::vector<uint64_t>& kept = choice.keptOwnPrints;
    std::vector<uint64_t> prints = choice.ownPrints;
    EarlierFiles all;
    ReadAllEarlier(*vp, path, choice.serial, kRestore, &all);
    for (Earlier& e : all.files) {
        if (!e.at.regular) {
            // A link, FIFO or device in a settings file's place holds
            // nobody's settings.
            remove(e.at.path);
            continue;
        }
        if (!e.copy.read) continue;  // unreadable or another kind's: not ours to remove
        // Whose it is, as it holds now: where it lies says nothing, another
        // window may have moved it since.
        bool own = !choice.serial.empty() && e.serial == choice.serial;
        if (!own && choice.serial.empty()) {
            const auto p = std::find(prints.begin(), prints.end(), e.copy.print);
            if (p != prints.end()) {
                prints.erase(p);
                own = true;
            }
        }
        // A file of the unit's that the user kept stays for a later run.
        if (own && std::find(kept.begin(), kept.end(), e.copy.print) != kept.end()) continue;
        if (own) remove(e.at.path);
    }
    // What an interrupted write may have left.
    remove(std::string(path) + kTempSuffix);
    remove(std::string(path) + kPreviousSuffix + kTempSuffix);
    return result;
}
