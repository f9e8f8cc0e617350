// After a restore that went through, the unit's files go: each known by what
// it holds at that moment, for another window may have moved it since.
#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "instrument/settings/earlier.h"
#include "instrument/settings/file_choice.h"
#include "instrument/settings/file_format.h"
#include "instrument/settings/folder.h"
#include "instrument/settings/lock.h"
#include "instrument/settings/questions.h"
#include "platform/sys_error.h"

namespace {

constexpr const char* kRestore = "VPRestoreInfo";

}  // namespace

StatusCode RemoveRestoredSettingsFiles(const Vorn_protocol* vp, const char* path, const SettingsFileChoice& choice,
                                       std::vector<SettingsFileNotRemoved>* notRemoved) {
    if (!vp || !path || !path[0]) return ERR_ARGUMENT;
    SettingsFolderLock lock(path);
    if (!FolderLocked(vp->log, lock, kRestore)) {
        if (notRemoved) notRemoved->push_back({lock.lockPath(), lock.error(), true});
        return ERR_SETTINGS_FILE_ACCESS;
    }
    StatusCode result = 1;
    // Only in the folder locked, wherever it lies by now.
    const SettingsDir dir = lock.dir();
    auto remove = [&](const std::string& name) {
        if (DirUnlink(dir, name) == 0 || errno == ENOENT || errno == EISDIR) return;
        const int err = errno;
        result = plat::SystemCode(err);
        if (vp->log)
            LogPrint(vp->log, LOG_ERROR, kOperationsTag,
                     "VPRestoreInfo could not remove the settings file %s: %s (error %d)", name.c_str(),
                     plat::ErrorText(err).c_str(), err);
        if (notRemoved) notRemoved->push_back({name, err, false});
    };
    const std::vector<uint64_t>& kept = choice.keptOwnPrints;
    const std::vector<uint64_t>& declined = choice.declinedPrints;
    std::vector<uint64_t> prints = choice.ownPrints;
    EarlierFiles all;
    ReadAllEarlier(*vp, dir, path, choice.serial, kRestore, &all);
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
        const bool byText = choice.serial.empty() || choice.removeTakenOnly;
        bool own = !byText && e.serial == choice.serial;
        if (byText) {
            const auto p = std::find(prints.begin(), prints.end(), e.copy.print);
            if (p != prints.end()) {
                prints.erase(p);
                own = true;
            }
        }
        // A file of the unit's that the user kept or declined stays for a
        // later run.
        if (own && std::find(kept.begin(), kept.end(), e.copy.print) != kept.end()) continue;
        if (own && std::find(declined.begin(), declined.end(), e.copy.print) != declined.end()) continue;
        if (own) remove(e.at.path);
    }
    // What an interrupted write may have left.
    remove(std::string(path) + kTempSuffix);
    remove(std::string(path) + kPreviousSuffix + kTempSuffix);
    return result;
}
