// Writing the settings file: the three family writers, and the file itself
// written under a temporary name and renamed into place.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cinttypes>
#include <cstring>
#include <string>

#include "instrument/settings/file_format.h"
#include "instrument/settings/folder.h"
#include "instrument/settings/logger_fields.h"
#include "instrument/vorn_values.h"
#include "instrument/vp_inst_fields.h"
#include "platform/secret_seal.h"
#include "platform/sys_error.h"
#include "sdi12/vorn_sdi12.h"

namespace {

// A quote would end the value early when it is read back, a line end would
// split the line: such a value is left out, so the rest stays readable.
bool Writable(const char* value) {
    for (const auto* p = reinterpret_cast<const unsigned char*>(value); *p; ++p)
        if (*p == '"' || *p < 0x20 || *p == 0x7F) return false;
    return true;
}

// Five decimals with a sign, as "%+.5f" in the C locale, whatever the
// program's locale is.
void FormatFixed5(double v, char* out, size_t size) {
    char digits[64];
    const auto r = std::to_chars(digits, digits + sizeof digits, v, std::chars_format::fixed, 5);
    const size_t n = r.ec == std::errc() ? static_cast<size_t>(r.ptr - digits) : 0;
    digits[n] = '\0';
    std::snprintf(out, size, "%s%s", (n > 0 && digits[0] != '-') ? "+" : "", digits);
}

class LineWriter {
public:
    LineWriter(Vorn_protocol* vp, FILE* file) : vp_(vp), file_(file) {}

    bool failed() const { return failed_; }

    // field: the array, so an unterminated one is never read past its end.
    template <size_t N>
    void text(const char* key, const char (&field)[N]) {
        char held[N + 1] = {};
        std::memcpy(held, field, strnlen(field, N));
        if (!Writable(held)) {
            leftOut(key);
            return;
        }
        put(key, held);
    }
    // The value stays in memory, but the file cannot carry it: named, so the
    // user learns of it before anything is erased.
    void leftOut(const char* key) {
        if (vp_->log)
            LogPrint(vp_->log, LOG_ERROR, kOperationsTag,
                     "WriteInfoFile did not write %s: the value holds a quote or a control character", key);
        NoteNotKept(vp_, key);
    }
    // A text of at most size - 1 characters at value.
    void text(const char* key, const char* value, size_t size) {
        char held[256] = {};
        std::memcpy(held, value, strnlen(value, size < sizeof held ? size : sizeof held - 1));
        if (!Writable(held)) {
            leftOut(key);
            return;
        }
        put(key, held);
    }
    void number(const char* key, long v) {
        char buf[24];
        std::snprintf(buf, sizeof buf, "%ld", v);
        put(key, buf);
    }
    void unsignedNumber(const char* key, unsigned long v) {
        char buf[24];
        std::snprintf(buf, sizeof buf, "%lu", v);
        put(key, buf);
    }
    void five(const char* key, const uint8_t* v) {
        char buf[24];
        std::snprintf(buf, sizeof buf, "%u %u %u %u %u", v[0], v[1], v[2], v[3], v[4]);
        put(key, buf);
    }
    void fixed5(const char* key, double v) {
        char buf[72];
        FormatFixed5(v, buf, sizeof buf);
        put(key, buf);
    }
    // At most size characters at value, sealed for this user on this
    // machine; never in the clear. When it cannot be sealed the value is
    // written empty and named as not kept: a restore from the file would
    // bring nothing back.
    void secret(const char* key, const char* value, size_t size) {
        char plain[plat::kSealSecretMax + 1] = {};
        char sealed[plat::kSealedTextMax + 1] = {};
        std::memcpy(plain, value, strnlen(value, size < sizeof plain ? size : sizeof plain - 1));
        if (plain[0] != '\0') {
            const StatusCode r = plat::SealSecret(key, plain, sealed, sizeof sealed);
            if (r < 0) {
                sealed[0] = '\0';
                if (vp_->log)
                    LogPrint(vp_->log, LOG_ERROR, kOperationsTag,
                             "WriteInfoFile could not seal %s (error %d); written empty", key, r);
                NoteNotSealed(vp_, key);
            }
        }
        put(key, sealed);
        explicit_bzero(plain, sizeof plain);
    }
    void record(const char* word, int32_t index, const char* text) {
        char key[16];
        std::snprintf(key, sizeof key, "%s%02d", word, static_cast<int>(index));
        put(key, text);
    }

private:
    void put(const char* key, const char* value) {
        if (failed_) return;
        if (std::fprintf(file_, "%s=\"%s\"\r\n", key, value) < 0) failed_ = true;
    }

    Vorn_protocol* vp_;
    FILE* file_;
    bool failed_ = false;
};

// Records in order, up to the set's count or the first empty text; one
// that cannot be written is left out and the rest keep their order.
void WriteRecords(Vorn_protocol* vp, LineWriter& w, const RecordSet& set, int recordKind) {
    const char* word = RecordWord(recordKind);
    int32_t written = 0;
    for (int32_t i = 0; set.records && i < set.count && set.records[i].text[0] != '\0'; ++i) {
        char text[kRecordTextSize] = {};
        std::memcpy(text, set.records[i].text, strnlen(set.records[i].text, kRecordTextMax));
        if (!Writable(text)) {
            if (vp->log)
                LogPrint(vp->log, LOG_ERROR, kOperationsTag,
                         "WriteInfoFile did not write \"%s\" %d: the text holds a quote or a control character", word,
                         static_cast<int>(i));
            NoteNotKept(vp, word);
            continue;
        }
        w.record(word, written++, text);
    }
}

using plat::SystemCode;

std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// The file being written, beside its target so the rename stays on one
// file system. It has no name while it is written (O_TMPFILE): a crash
// leaves nothing behind. Only for the rename is it linked as path + ".tmp",
// and a file of that name, left by a crash in that moment, is removed
// before each write. Every step goes to the folder dir holds.
struct TempFile {
    explicit TempFile(const SettingsDir& d) : dir(d) {}
    SettingsDir dir;
    int fd = -1;
    std::string name;
    bool anonymous = false;
};

bool OpenTemp(const std::string& path, TempFile* t) {
    t->name = path + kTempSuffix;
    (void)DirUnlink(t->dir, t->name);
    t->fd = DirOpenUnnamed(t->dir, FolderOf(path));
    t->anonymous = t->fd >= 0;
    if (t->fd < 0 && errno != ENOENT && errno != ENOTDIR && errno != EACCES)
        t->fd = DirOpen(t->dir, t->name, O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0600);
    return t->fd >= 0;
}

bool LinkTemp(const TempFile& t, int fd) {
    if (!t.anonymous) return true;
    if (DirLinkUnnamed(t.dir, fd, t.name)) return true;
    if (errno != EEXIST) return false;
    // Left by a crash in the instant between naming and renaming.
    (void)DirUnlink(t.dir, t.name);
    return DirLinkUnnamed(t.dir, fd, t.name);
}

// Flushes, syncs, names and closes; on success renames over path.
StatusCode Finish(FILE* f, const TempFile& t, const std::string& path, StatusCode result) {
    if (std::fflush(f) != 0 && result > 0) result = ERR_FAILED;
    if (fsync(fileno(f)) != 0 && result > 0) result = ERR_FAILED;
    const bool linked = result > 0 && LinkTemp(t, fileno(f));
    if (result > 0 && !linked) result = SystemCode(errno);
    if (std::fclose(f) != 0 && result > 0) result = ERR_FAILED;
    if (result > 0 && DirRename(t.dir, t.name, path) != 0) result = SystemCode(errno);
    if (result < 0) {
        if (linked || !t.anonymous) (void)DirUnlink(t.dir, t.name);
        return result;
    }
    DirSync(t.dir, FolderOf(path));
    return 1;
}

// Opens the temporary file as a stream; on failure nothing is left.
FILE* OpenTempStream(Vorn_protocol* vp, const std::string& path, TempFile* t, StatusCode* error) {
    if (!OpenTemp(path, t)) {
        const int err = errno;
        if (vp && vp->log)
            LogPrint(vp->log, LOG_ERROR, kOperationsTag, "WriteInfoFile got error %d trying to open settings file %s",
                     err, path.c_str());
        *error = SystemCode(err);
        return nullptr;
    }
    FILE* f = fdopen(t->fd, "wb");
    if (!f) {
        close(t->fd);
        if (!t->anonymous) (void)DirUnlink(t->dir, t->name);
        *error = ERR_FAILED;
    }
    return f;
}

}  // namespace

StatusCode WriteLoggerInfo(Vorn_protocol* vp, FILE* file) {
    if (!vp || !file) return ERR_ARGUMENT;
    const SettingsRecord& s = vp->loggerSettings;
    const SettingsMask held = s.validMask;
    // Only settings that were captured: one never read must not come back
    // as 0 or empty.
    auto has = [held](SettingsMask b) { return (held & b) != 0; };
    LineWriter w(vp, file);
    w.text("type", s.modelName);
    size_t n = 0;
    const LoggerField* fields = LoggerFields(&n);
    for (size_t i = 0; i < n; ++i) {
        const LoggerField& f = fields[i];
        if (!has(f.bit)) continue;
        switch (f.kind) {
            case LoggerFieldKind::Text: w.text(f.key, LoggerText(s, f), f.size); break;
            case LoggerFieldKind::Secret: w.secret(f.key, LoggerText(s, f), f.size); break;
            case LoggerFieldKind::Number: w.number(f.key, LoggerNumberValue(s, f)); break;
            case LoggerFieldKind::Unsigned:
                w.unsignedNumber(f.key, static_cast<uint32_t>(LoggerNumberValue(s, f)));
                break;
            case LoggerFieldKind::Decimal: w.fixed5(f.key, LoggerDecimalValue(s, f)); break;
            case LoggerFieldKind::Five: w.five(f.key, LoggerFieldAt(s, f.offset)); break;
            case LoggerFieldKind::Adc:
                w.five(SlopesKey(f).c_str(), LoggerFieldAt(s, f.offset));
                w.five(OffsetsKey(f).c_str(), LoggerFieldAt(s, f.offset2));
                break;
        }
    }
    return w.failed() ? ERR_FAILED : 1;
}

StatusCode WriteInstrumentInfo(Vorn_protocol* vp, FILE* file) {
    if (!vp || !file) return ERR_ARGUMENT;
    const InstrumentSettings& s = vp->instSettings;
    auto has = [&s](InstInfoMask b) { return (s.mask & b) != 0; };
    LineWriter w(vp, file);
    const char* type = vp->kind < kKindCount ? InstrumentKindTable.code[vp->kind] : InstrumentKindTable.code[0];
    char typeField[16] = {};
    std::snprintf(typeField, sizeof typeField, "%s", type);
    w.text("type", typeField);
    size_t n = 0;
    const InstField* fields = InstFields(&n);
    for (size_t i = 0; i < n; ++i) {
        const InstField& f = fields[i];
        if (!has(f.bit)) continue;
        switch (f.kind) {
            case InstFieldKind::Text: w.text(f.key, InstText(s, f), static_cast<size_t>(f.capacity) + 1); break;
            case InstFieldKind::Number: w.number(f.key, InstNumberValue(s, f)); break;
            case InstFieldKind::Hadj:
                // Only the halves that were read.
                if (s.hadjParts & HADJ_PART_TAU) w.number("tau", s.tau);
                if (s.hadjParts & HADJ_PART_HADJ) w.text("hadj", s.hadj);
                break;
            case InstFieldKind::Cal:
                if (vp->kind != KIND_KV) break;
                for (int c = 0; c < kCalEntries && s.cal[c][0] != '\0'; ++c) {
                    char key[8];
                    std::snprintf(key, sizeof key, "cal%02d", c);
                    w.text(key, s.cal[c]);
                }
                break;
            case InstFieldKind::User:
                if (vp->kind == KIND_OS4) WriteRecords(vp, w, vp->userRecords, RECORD_USER);
                break;
            case InstFieldKind::Eqn:
                if (vp->kind == KIND_OS4) WriteRecords(vp, w, vp->eqnRecords, RECORD_EQN);
                break;
        }
    }
    return w.failed() ? ERR_FAILED : 1;
}

StatusCode WriteSensorInfo(Vorn_protocol* vp, FILE* file) {
    if (!vp || !file || !vp->sensorLink) return ERR_ARGUMENT;
    const VornSDI12& link = *vp->sensorLink;
    LineWriter w(vp, file);
    char type[16] = {};
    std::snprintf(type, sizeof type, "%s", InstrumentKindTable.code[KIND_DIGITAL_SENSOR]);
    w.text("type", type);
    w.text("identity", link.identification);
    // An address never read (or not a character) is left out entirely.
    const auto a = static_cast<unsigned char>(link.address);
    if (a > 0x20 && a < 0x7F && a != '"') {
        const char address[2] = {link.address, '\0'};
        w.text("address", address);
        w.number("addressInt", a);
    }
    w.text("calibration", link.x4Calibration);
    // What a resumed update needs besides: the type (type 'y' has a second
    // calibration text, written back only for that type) and that text.
    // Named so that no look-up of "type" or "calibration" can take them.
    if (link.sensorType != 0) w.number("sensorCode", static_cast<unsigned char>(link.sensorType));
    if (link.xaCalibration[0] != '\0') w.text("calXa", link.xaCalibration);
    return w.failed() ? ERR_FAILED : 1;
}

StatusCode WriteInfoFile(Vorn_protocol* vp, const char* path) { return WriteInfoFileIn(vp, SettingsDir(), path); }

StatusCode WriteInfoFileIn(Vorn_protocol* vp, const SettingsDir& dir, const char* path) {
    if (!vp || !path || !path[0]) return ERR_ARGUMENT;
    const std::string target(path);
    TempFile tmp(dir);
    StatusCode error = ERR_FAILED;
    FILE* f = OpenTempStream(vp, target, &tmp, &error);
    if (!f) return error;
    StatusCode result = std::fprintf(f, "%s\r\n\r\n", kSettingsFileHeader) < 0 ? ERR_FAILED : 1;
    if (result > 0) {
        switch (SettingsFamilyOf(vp->kind)) {
            case SettingsFamily::Logger: result = WriteLoggerInfo(vp, f); break;
            case SettingsFamily::Sensor: result = WriteSensorInfo(vp, f); break;
            case SettingsFamily::Instrument:
            case SettingsFamily::None: result = WriteInstrumentInfo(vp, f); break;
        }
    }
    return Finish(f, tmp, target, result);
}

StatusCode WriteSettingsText(const char* path, const std::string& text, int64_t savedNs) {
    return WriteSettingsTextIn(SettingsDir(), path, text, savedNs);
}

StatusCode WriteSettingsTextIn(const SettingsDir& dir, const char* path, const std::string& text, int64_t savedNs) {
    if (!path || !path[0]) return ERR_ARGUMENT;
    const std::string target(path);
    TempFile tmp(dir);
    StatusCode error = ERR_FAILED;
    FILE* f = OpenTempStream(nullptr, target, &tmp, &error);
    if (!f) return error;
    StatusCode result = std::fwrite(text.data(), 1, text.size(), f) == text.size() ? 1 : ERR_FAILED;
    if (result > 0 && savedNs > 0) {
        // A copy keeps the time its settings were saved: the questions about
        // earlier files name it and go newest first.
        if (std::fflush(f) != 0) result = ERR_FAILED;
        const struct timespec times[2] = {
            {0, UTIME_OMIT}, {static_cast<time_t>(savedNs / 1000000000), static_cast<long>(savedNs % 1000000000)}};
        (void)futimens(fileno(f), times);
    }
    return Finish(f, tmp, target, result);
}

StatusCode KeepPreviousSettingsFile(const char* path) {
    if (!path || !path[0]) return ERR_ARGUMENT;
    std::string text;
    const StatusCode r = ReadSettingsText(path, true, &text);
    if (r == ERR_SETTINGS_FILE_MISSING) return 0;
    if (r < 0) return r;
    const StatusCode w = WriteSettingsText((std::string(path) + kPreviousSuffix).c_str(), text);
    explicit_bzero(text.data(), text.size());
    return w;
}
