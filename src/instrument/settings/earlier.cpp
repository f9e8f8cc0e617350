// The earlier settings files of one settings path, each read into an
// object of its own.
#include "instrument/settings/earlier.h"

#include <algorithm>
#include <cstring>

#include "instrument/settings/file_format.h"
#include "instrument/settings/index.h"
#include "instrument/settings/logger_fields.h"
#include "instrument/settings/whose.h"
#include "instrument/vp_inst_fields.h"

namespace {

// Characters a serial number keeps, for loggers and instruments alike.
constexpr size_t kSerialField = 15;

}  // namespace

uint64_t SettingsTextPrint(const std::string& text) {
    // FNV-1a over the whole text, its length folded in.
    uint64_t h = 1469598103934665603ULL;
    for (const char c : text) {
        h ^= static_cast<unsigned char>(c);
        h *= 1099511628211ULL;
    }
    h ^= static_cast<uint64_t>(text.size());
    h *= 1099511628211ULL;
    return h == 0 ? 1 : h;  // 0 stands for "no file"
}

void ReadEarlier(const Vorn_protocol& live, const SettingsDir& dir, const std::string& path, EarlierCopy* copy,
                 const char* who) {
    StatusCode r = ReadSettingsTextIn(dir, path.c_str(), true, &copy->text, &copy->nulHeld);
    copy->readStatus = r;
    if (r < 0) {
        if (r != ERR_SETTINGS_FILE_MISSING && live.log)
            LogPrint(live.log, LOG_ERROR, kOperationsTag,
                     "%s received error %d trying to read the earlier settings file %s", who, r, path.c_str());
        return;
    }
    copy->print = SettingsTextPrint(copy->text);
    copy->vp = std::make_unique<Vorn_protocol>(nullptr);
    copy->vp->kind = live.kind;
    copy->vp->deviceType = live.deviceType;
    r = ReadSettingsFamily(copy->vp.get(), copy->text.c_str());
    if (r < 0) {
        // Another kind's file, or none of ours: it is no reference.
        if (live.log)
            LogPrint(live.log, LOG_ERROR, kOperationsTag, "%s found no settings of this kind in %s (error %d)", who,
                     path.c_str(), r);
        copy->refusal = r;
        return;
    }
    // What follows a NUL was never read: the file is not ours to take from,
    // replace or remove.
    if (copy->nulHeld) {
        copy->refusal = ERR_UNEXPECTED_REPLY;
        return;
    }
    copy->read = true;
    copy->holding = HoldingOf(*copy->vp, copy->vp->savedMask);
    // The reader keeps the first characters of a longer serial number; as
    // for a capture, what was cut names no unit.
    settings_text::Span sn;
    const char* snKey = SettingsFamilyOf(live.kind) == SettingsFamily::Logger ? LoggerFieldOf(SETTING_SERIAL)->key
                                                                              : InstFieldOf(INFO_SN)->key;
    copy->serialCut = settings_text::ScanValue(copy->text.c_str(), snKey, &sn) != settings_text::Found::Missing &&
                      sn.len > kSerialField;
}

void WipeCopy(EarlierCopy* copy) {
    explicit_bzero(copy->text.data(), copy->text.size());
    copy->text.clear();
}

void EarlierFiles::wipe() {
    for (Earlier& e : files) WipeCopy(&e.copy);
}

Earlier* EarlierFiles::role(EarlierRole r) {
    for (Earlier& e : files)
        if (e.at.role == r) return &e;
    return nullptr;
}

std::vector<size_t> EarlierFiles::newestFirst() const {
    std::vector<size_t> order;
    for (size_t i = 0; i < files.size(); ++i)
        if (files[i].copy.read) order.push_back(i);
    std::stable_sort(order.begin(), order.end(),
                     [this](size_t a, size_t b) { return files[a].at.savedNs > files[b].at.savedNs; });
    return order;
}

Earlier* EarlierFiles::withPrint(uint64_t print) {
    for (Earlier& e : files)
        if (e.copy.read && e.copy.print == print) return &e;
    return nullptr;
}

void ReadAllEarlier(const Vorn_protocol& live, const SettingsDir& dir, const char* path, const std::string& unit,
                    const char* who, EarlierFiles* out) {
    out->wipe();
    out->files.clear();
    out->unread = 0;
    for (const EarlierPath& at : EarlierSettingsPaths(dir, path, unit, &out->unread)) {
        Earlier e;
        e.at = at;
        if (at.regular) ReadEarlier(live, dir, at.path, &e.copy, who);
        e.serial = SerialOf(e.copy);
        out->files.push_back(std::move(e));
    }
    if (out->unread > 0 && live.log)
        LogPrint(live.log, LOG_ERROR, kOperationsTag, "%s left %d older kept settings files unread", who,
                 static_cast<int>(out->unread));
}
