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

#include "instrument/vorn_values.h"
#include "instrument/vp_settings.h"
#include "platform/secret_seal.h"
#include "sdi12/vorn_sdi12.h"

namespace {

constexpr const char* kTag = "Vorn_protocol";

// A quote would end the value early when it is read back, a line end would
// split the line: such a value is left out, so the rest stays readable.
bool Writable(const char* value) {
    // Bytes are read as unsigned, so values above 0x7F, such as UTF-8 sequences, pass. Only the
    // quote, bytes below 0x20 and 0x7F reject the value.
    for (const auto* p = reinterpret_cast<const unsigned char*>(value); *p; ++p)
        if (*p == '"' || *p < 0x20 || *p == 0x7F) return false;
    return true;
}

// Five decimals with a sign, as "%+.5f" in the C locale, whatever the
// program's locale is.
void FormatFixed5(double v, char* out, size_t size) {
    char digits[64];
    // std::to_chars ignores the locale, so the decimal point is always '.'; if it fails, n is 0
    // and the output is empty, with no sign.
    const auto r = std::to_chars(digits, digits + sizeof digits, v, std::chars_format::fixed, 5);
    const size_t n = r.ec == std::errc() ? static_cast<size_t>(r.ptr - digits) : 0;
    digits[n] = '\0';
    // Only a result that does not start with '-' gets a '+': 12.3 gives "+12.30000", and -0.5
    // stays "-0.50000".
    std::snprintf(out, size, "%s%s", (n > 0 && digits[0] != '-') ? "+" : "", digits);
}

// Writes one key="value" line per call, each ending in CR LF. The first failed fprintf latches
// failed_, after which every later line is skipped, so the caller checks failed() once at the end.
class LineWriter {
public:
    LineWriter(Vorn_protocol* vp, FILE* file) : vp_(vp), file_(file) {}

    bool failed() const { return failed_; }

    // field: the array, so an unterminated one is never read past its end.
    template <size_t N>
    void text(const char* key, const char (&field)[N]) {
        // held is one byte longer than field and zeroed, so copying at most N bytes always leaves
        // it terminated.
        char held[N + 1] = {};
        std::memcpy(held, field, strnlen(field, N));
        if (!Writable(held)) {
            if (vp_->log)
                LogPrint(vp_->log, LOG_ERROR, kTag,
                         "WriteInfoFile did not write %s: the value holds a quote or a control character", key);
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
    // v must hold at least five bytes; they are written as five space-separated decimals, like "1
    // 2 3 4 5".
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
    // Sealed for this user on this machine; never in the clear. When it
    // cannot be sealed the value is written empty.
    template <size_t N>
    void secret(const char* key, const char (&field)[N]) {
        // Both buffers start zeroed, so an empty field, or a failed seal after sealed[0] is
        // cleared, writes key="" rather than stale text.
        char plain[N + 1] = {};
        char sealed[plat::kSealedTextMax + 1] = {};
        std::memcpy(plain, field, strnlen(field, N));
        if (plain[0] != '\0') {
            const StatusCode r = plat::SealSecret(key, plain, sealed, sizeof sealed);
            if (r < 0) {
                sealed[0] = '\0';
                if (vp_->log)
                    LogPrint(vp_->log, LOG_ERROR, kTag, "WriteInfoFile could not seal %s (error %d); written empty", key,
                             r);
            }
        }
        put(key, sealed);
        // The stack copy of the plain secret is wiped after the line is written, on every path.
        explicit_bzero(plain, sizeof plain);
    }
    void record(const char* word, int32_t index, const char* text) {
        char key[16];
        // The index is two zero-padded digits: a word w with index 3 gives "w03". A key longer
        // than 15 characters is cut short.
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
    // written counts only the records actually put out, so keys stay consecutive: if record 1 of
    // three is refused, records 0 and 2 become 00 and 01.
    const char* word = RecordWord(recordKind);
    int32_t written = 0;
    // The loop also stops at a null records pointer, at set.count, or at the first record whose
    // text is empty.
    for (int32_t i = 0; set.records && i < set.count && set.records[i].text[0] != '\0'; ++i) {
        char text[kRecordTextSize] = {};
        // At most kRecordTextMax bytes are copied into a zeroed local buffer, and that copy is
        // what Writable and the log see.
        std::memcpy(text, set.records[i].text, strnlen(set.records[i].text, kRecordTextMax));
        if (!Writable(text)) {
            if (vp->log)
                LogPrint(vp->log, LOG_ERROR, kTag,
                         "WriteInfoFile did not write \"%s\" %d: the text holds a quote or a control character", word,
                         static_cast<int>(i));
            continue;
        }
        w.record(word, written++, text);
    }
}

// A zero errno is mapped as EIO, so a failure that set no errno still yields a system code: err 13
// gives kSystemErrorBase - 13.
StatusCode SystemCode(int err) { return kSystemErrorBase - (err ? err : EIO); }

// A file in the root maps to "/": "/a/b" gives "/a", "/b" gives "/", and "b" gives ".".
std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

void SyncFolder(const std::string& path) {
    // Syncing the folder makes the rename recorded in it durable. An open or fsync failure here is
    // ignored, since the file is already in place.
    const int fd = open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    (void)fsync(fd);
    close(fd);
}

// A temporary file beside path, readable by its owner only.
int CreateTemp(const std::string& path, std::string* tmp) {
    *tmp = path + ".XXXXXX";
    // mkstemp fills the X's in tmp's own buffer, so tmp ends up holding the real name. The file
    // sits beside path, so the later rename stays in one folder.
    const int fd = mkstemp(tmp->data());
    // If the mode cannot be set, the file is closed and removed, and errno is restored so the
    // caller reports the fchmod error rather than one from close or unlink.
    if (fd >= 0 && fchmod(fd, 0600) != 0) {
        const int err = errno;
        close(fd);
        unlink(tmp->c_str());
        errno = err;
        return -1;
    }
    return fd;
}

// Flushes, syncs and closes; on success renames tmp over path.
StatusCode Finish(FILE* f, const std::string& tmp, const std::string& path, StatusCode result) {
    // Every step runs even after a failure, so the stream is always closed, but the result > 0
    // guards keep the first error.
    if (std::fflush(f) != 0 && result > 0) result = ERR_FAILED;
    if (fsync(fileno(f)) != 0 && result > 0) result = ERR_FAILED;
    if (std::fclose(f) != 0 && result > 0) result = ERR_FAILED;
    // The rename happens only when all writing succeeded. It replaces path in one step, so readers
    // see either the old file or the new one whole.
    if (result > 0 && std::rename(tmp.c_str(), path.c_str()) != 0) result = SystemCode(errno);
    // On any failure the temporary is removed and path is left as it was.
    if (result < 0) {
        unlink(tmp.c_str());
        return result;
    }
    SyncFolder(path);
    return 1;
}

}  // namespace

// Writes "type" always, then each other setting only if its bit is in validMask. Returns 1, or
// ERR_FAILED once any line has failed.
StatusCode WriteLoggerInfo(Vorn_protocol* vp, FILE* file) {
    if (!vp || !file) return ERR_ARGUMENT;
    const SettingsRecord& s = vp->loggerSettings;
    const SettingsMask held = s.validMask;
    // Only settings that were captured: one never read must not come back
    // as 0 or empty.
    auto has = [held](SettingsMask b) { return (held & b) != 0; };
    LineWriter w(vp, file);
    w.text("type", s.modelName);
    if (has(SETTING_DEVID)) w.text("deviceid", s.deviceId);
    if (has(SETTING_NAME)) w.text("name", s.deviceName);
    if (has(SETTING_SERIAL)) w.text("sn", s.serialNumber);
    if (has(SETTING_TRAIT)) w.number("trait", s.trait);
    if (has(SETTING_INTERVAL)) w.number("wake", s.interval);
    if (has(SETTING_PADC)) w.number("padc", s.padc);
    if (has(SETTING_PORTS)) w.five("ports", s.ports);
    if (has(SETTING_DEPTHS)) w.five("depth", s.depths);
    if (has(SETTING_ADC15)) {
        w.five("ADC15 slopes", s.adc15Slopes);
        w.five("ADC15 offsets", s.adc15Offsets);
    }
    if (has(SETTING_ADC30)) {
        w.five("ADC30 slopes", s.adc30Slopes);
        w.five("ADC30 offsets", s.adc30Offsets);
    }
    if (has(SETTING_RMODE)) w.number("rmode", static_cast<int32_t>(s.rmode));
    if (has(SETTING_RCH)) w.number("rch", s.rch);
    if (has(SETTING_RSCH)) w.number("rsch", s.rsch);
    if (has(SETTING_DATAPARAM)) w.number("data", s.dataParameter);
    if (has(SETTING_SITE)) w.text("site", s.site);
    if (has(SETTING_LATITUDE)) w.fixed5("lat", s.latitude);
    if (has(SETTING_LONGITUDE)) w.fixed5("lon", s.longitude);
    if (has(SETTING_TIMEZONE)) w.number("timezone", s.timeZone);
    if (has(SETTING_REPORT)) w.unsignedNumber("report", static_cast<uint32_t>(s.reportMode));
    if (has(SETTING_APN)) w.text("apn", s.apn);
    if (has(SETTING_APNUSER)) w.text("user", s.apnUser);
    if (has(SETTING_APNPASSWD)) w.secret("passwd", s.apnPassword);
    if (has(SETTING_HOST)) w.text("host", s.host);
    if (has(SETTING_AUTHKEY)) w.secret("authkey", s.authKey);
    if (has(SETTING_IPPORT)) w.unsignedNumber("ipport", static_cast<uint32_t>(s.ipPort));
    if (has(SETTING_BUILD)) w.text("VornBuild", s.vornBuild);
    return w.failed() ? ERR_FAILED : 1;
}

StatusCode WriteInstrumentInfo(Vorn_protocol* vp, FILE* file) {
    if (!vp || !file) return ERR_ARGUMENT;
    const InstrumentSettings& s = vp->instSettings;
    auto has = [&s](InstInfoMask b) { return (s.mask & b) != 0; };
    LineWriter w(vp, file);
    // A kind outside the table falls back to the table's first code.
    const char* type = vp->kind < kKindCount ? InstrumentKindTable.code[vp->kind] : InstrumentKindTable.code[0];
    char typeField[16] = {};
    // The code is copied into a 16-byte array so text() gets a bounded field; a longer code is cut
    // to 15 characters.
    std::snprintf(typeField, sizeof typeField, "%s", type);
    w.text("type", typeField);
    if (has(INFO_NAME)) w.text("name", s.name);
    if (has(INFO_SN)) w.text("sn", s.sn);
    if (has(INFO_LANG)) w.number("lang", s.lang);
    if (has(INFO_BUILD)) w.text("VornBuild", s.vornBuild);
    if (has(INFO_CONTR)) w.number("contr", s.contr);
    if (has(INFO_CONFIG)) w.text("config", s.config);
    if (has(INFO_FVALS)) w.text("fvals", s.fvals);
    if (has(INFO_UVALS)) w.text("uvals", s.uvals);
    if (has(INFO_UNITS)) w.number("units", s.units);
    if (has(INFO_ADC)) w.text("adc", s.adc);
    if (has(INFO_ADCCAL)) w.text("adccal", s.adccal);
    if (has(INFO_KVUNITS)) w.text("KVUnits", s.kvUnits);
    if (has(INFO_SAMPLE)) w.text("sample", s.sample);
    if (has(INFO_ADC15)) w.text("adc15", s.adc15);
    if (has(INFO_ADC30)) w.text("adc30", s.adc30);
    if (has(INFO_LOCATION)) w.text("location", s.location);
    if (has(INFO_CHAI)) w.text("chai", s.chai);
    if (has(INFO_EXT)) w.text("extCal", s.ext);
    if (has(INFO_TADJ)) w.text("tadj", s.tadj);
    if (has(INFO_HADJ)) {
        w.number("tau", s.tau);
        w.text("hadj", s.hadj);
    }
    // cal00, cal01 and onward are written only for KIND_KV, stopping at kCalEntries or at the
    // first empty entry.
    if (vp->kind == KIND_KV && has(INFO_CAL)) {
        for (int n = 0; n < kCalEntries && s.cal[n][0] != '\0'; ++n) {
            char key[8];
            std::snprintf(key, sizeof key, "cal%02d", n);
            w.text(key, s.cal[n]);
        }
    }
    // User and equation records are written only for KIND_OS4.
    if (vp->kind == KIND_OS4) {
        if (has(INFO_USER)) WriteRecords(vp, w, vp->userRecords, RECORD_USER);
        if (has(INFO_EQN)) WriteRecords(vp, w, vp->eqnRecords, RECORD_EQN);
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
    // Only bytes 0x21 to 0x7E other than '"' pass: address '0' writes address="0" and
    // addressInt=48.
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

// Writes the header line and a blank line, then the family's settings, into a temporary file
// beside path, and lets Finish rename it over path. A family of None uses the instrument writer.
// Returns 1 on success.
StatusCode WriteInfoFile(Vorn_protocol* vp, const char* path) {
    if (!vp || !path || !path[0]) return ERR_ARGUMENT;
    const std::string target(path);
    std::string tmp;
    const int fd = CreateTemp(target, &tmp);
    if (fd < 0) {
        const int err = errno;
        if (vp->log)
            LogPrint(vp->log, LOG_ERROR, kTag, "WriteInfoFile got error %d trying to open settings file %s", err, path);
        return SystemCode(err);
    }
    FILE* f = fdopen(fd, "wb");
    if (!f) {
        // Without a stream, the descriptor must be closed by hand and the temporary removed,
        // because Finish is never reached.
        close(fd);
        unlink(tmp.c_str());
        return ERR_FAILED;
    }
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

// Copies the current settings file to path plus kPreviousSuffix, again through a temporary file
// and a rename. Returns 0 when there is no file to keep and 1 once the copy is in place.
StatusCode KeepPreviousSettingsFile(const char* path) {
    if (!path || !path[0]) return ERR_ARGUMENT;
    // O_NONBLOCK keeps the open from waiting when path names a FIFO; fstat then refuses anything
    // that is not a regular file.
    const int in = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (in < 0) return errno == ENOENT ? 0 : SystemCode(errno);
    struct stat st{};
    if (fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(in);
        return ERR_SETTINGS_FILE_HANDLE;
    }
    const std::string target = std::string(path) + kPreviousSuffix;
    std::string tmp;
    const int out = CreateTemp(target, &tmp);
    if (out < 0) {
        const int err = errno;
        close(in);
        return SystemCode(err);
    }
    FILE* f = fdopen(out, "wb");
    if (!f) {
        close(out);
        close(in);
        unlink(tmp.c_str());
        return ERR_FAILED;
    }
    StatusCode result = 1;
    char buf[4096];
    for (;;) {
        const ssize_t n = read(in, buf, sizeof buf);
        // An interrupted read is retried; a read of 0 bytes marks the end of the file.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            result = SystemCode(errno);
            break;
        }
        if (n == 0) break;
        if (std::fwrite(buf, 1, static_cast<size_t>(n), f) != static_cast<size_t>(n)) {
            result = ERR_FAILED;
            break;
        }
    }
    // The source is closed before Finish, which removes the partial copy if reading or writing
    // failed.
    close(in);
    return Finish(f, tmp, target, result);
}
