// The settings engine of the instruments that are not data loggers: one
// setting per step, read and written in two fixed orders.
#include <cinttypes>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "instrument/vorn_instrument.h"
#include "instrument/vorn_values.h"
#include "instrument/vp_inst_fields.h"
#include "instrument/vp_records_serial.h"
#include "protocol/device_command.h"

namespace {

constexpr int32_t kReadTimeoutMs = 1000;
constexpr uint32_t kWriteTimeoutMs = 1000;
constexpr uint32_t kWriteReplySize = 32;
constexpr size_t kWriteCommandSize = 128;

enum class Step { Text, Number, Sample, Cal, Eqn, User, Hadj };

struct ReadStep {
    InstInfoMask bit;
    Step step;
    const char* command;
    size_t offset;     // of the field in InstrumentSettings
    int32_t capacity;  // characters kept for a text
};

struct WriteStep {
    InstInfoMask bit;
    Step step;
    const char* word;  // "set -<word> <value>\r"
    size_t offset;
    const char* logName;
};

#define NUM_FIELD(f) offsetof(InstrumentSettings, f), 0
#define NO_FIELD 0, 0

const ReadStep kReadSteps[] = {
    {INFO_LANG, Step::Number, "get -lang", NUM_FIELD(lang)},
    {INFO_SN, Step::Text, "get -sn", VORN_TEXT_FIELD(sn, 15)},
    {INFO_CONTR, Step::Number, "get -contr", NUM_FIELD(contr)},
    {INFO_CONFIG, Step::Text, "get -config", VORN_TEXT_FIELD(config, 64)},
    {INFO_FVALS, Step::Text, "get -fvals", VORN_TEXT_FIELD(fvals, 63)},
    {INFO_UVALS, Step::Text, "get -uvals", VORN_TEXT_FIELD(uvals, 63)},
    {INFO_UNITS, Step::Number, "get -units", NUM_FIELD(units)},
    {INFO_ADC, Step::Text, "get -adc", VORN_TEXT_FIELD(adc, 16)},
    {INFO_SAMPLE, Step::Sample, "get -sample", VORN_TEXT_FIELD(sample, 64)},
    {INFO_INT, Step::Number, "get -int", NUM_FIELD(intValue)},
    {INFO_ADCCAL, Step::Text, "get -adccal", VORN_TEXT_FIELD(adccal, 63)},
    {INFO_WTOFFSET, Step::Text, "get -wtoffset", VORN_TEXT_FIELD(wtoffset, 63)},
    {INFO_WTFACTORY, Step::Text, "get -wtfactory", VORN_TEXT_FIELD(wtfactory, 63)},
    {INFO_P1OFFSET, Step::Text, "get -p1offset", VORN_TEXT_FIELD(p1offset, 63)},
    {INFO_SYS, Step::Text, "get -sys", VORN_TEXT_FIELD(sys, 64)},
    {INFO_AUTOSEC, Step::Text, "get -auto", VORN_TEXT_FIELD(autosec, 63)},
    {INFO_BUILD, Step::Text, "get -build", VORN_TEXT_FIELD(vornBuild, 16)},
    {INFO_KVUNITS, Step::Text, "get -units", VORN_TEXT_FIELD(kvUnits, 64)},
    {INFO_NAME, Step::Text, "get -i", VORN_TEXT_FIELD(name, 8)},
    {INFO_ADC15, Step::Text, "get -adc15", VORN_TEXT_FIELD(adc15, 64)},
    {INFO_ADC30, Step::Text, "get -adc30", VORN_TEXT_FIELD(adc30, 64)},
    {INFO_CAL, Step::Cal, "get -cal", NO_FIELD},
    {INFO_LOCATION, Step::Text, "get -loc", VORN_TEXT_FIELD(location, 64)},
    {INFO_CHAI, Step::Text, "get -x", VORN_TEXT_FIELD(chai, 16)},
    {INFO_EXT, Step::Text, "get -ext", VORN_TEXT_FIELD(ext, 16)},
    {INFO_EQN, Step::Eqn, nullptr, NO_FIELD},
    {INFO_USER, Step::User, nullptr, NO_FIELD},
    {INFO_TADJ, Step::Text, "get -tadj", VORN_TEXT_FIELD(tadj, 64)},
    {INFO_HADJ, Step::Hadj, "get -hadj", VORN_TEXT_FIELD(hadj, 64)},
};

const WriteStep kWriteSteps[] = {
    {INFO_SN, Step::Text, "sn", offsetof(InstrumentSettings, sn), "device serial number"},
    {INFO_LANG, Step::Number, "lang", offsetof(InstrumentSettings, lang), "device language"},
    {INFO_CONTR, Step::Number, "contr", offsetof(InstrumentSettings, contr), "device contrast"},
    {INFO_FVALS, Step::Text, "fvals", offsetof(InstrumentSettings, fvals), "fvals"},
    {INFO_CONFIG, Step::Text, "config", offsetof(InstrumentSettings, config), "config"},
    {INFO_UVALS, Step::Text, "uvals", offsetof(InstrumentSettings, uvals), "uvals"},
    {INFO_UNITS, Step::Number, "units", offsetof(InstrumentSettings, units), "device units"},
    {INFO_ADC, Step::Text, "adc", offsetof(InstrumentSettings, adc), "adc"},
    {INFO_SAMPLE, Step::Text, "sample", offsetof(InstrumentSettings, sample), "sample"},
    {INFO_ADCCAL, Step::Text, "adccal", offsetof(InstrumentSettings, adccal), "adccal"},
    {INFO_WTOFFSET, Step::Text, "wtoffset", offsetof(InstrumentSettings, wtoffset), "wtoffset"},
    {INFO_WTFACTORY, Step::Text, "wtfactory", offsetof(InstrumentSettings, wtfactory), "wtfactory"},
    {INFO_P1OFFSET, Step::Text, "p1offset", offsetof(InstrumentSettings, p1offset), "p1offset"},
    {INFO_SYS, Step::Text, "sys", offsetof(InstrumentSettings, sys), "sys"},
    {INFO_AUTOSEC, Step::Text, "auto", offsetof(InstrumentSettings, autosec), "autosec"},
    {INFO_BUILD, Step::Text, "build", offsetof(InstrumentSettings, vornBuild), "vornBuild"},
    {INFO_KVUNITS, Step::Text, "units", offsetof(InstrumentSettings, kvUnits), "kvUnits"},
    {INFO_NAME, Step::Text, "i", offsetof(InstrumentSettings, name), "name"},
    {INFO_ADC15, Step::Text, "adc15", offsetof(InstrumentSettings, adc15), "adc15"},
    {INFO_ADC30, Step::Text, "adc30", offsetof(InstrumentSettings, adc30), "adc30"},
    {INFO_CAL, Step::Cal, "cal", 0, nullptr},
    {INFO_LOCATION, Step::Text, "loc", offsetof(InstrumentSettings, location), "location"},
    {INFO_CHAI, Step::Text, "x", offsetof(InstrumentSettings, chai), "chai"},
    {INFO_EXT, Step::Text, "ext", offsetof(InstrumentSettings, ext), "ext"},
    {INFO_EQN, Step::Eqn, nullptr, 0, nullptr},
    {INFO_USER, Step::User, nullptr, 0, nullptr},
    {INFO_TADJ, Step::Text, "tadj", offsetof(InstrumentSettings, tadj), "tadj"},
    {INFO_HADJ, Step::Hadj, nullptr, 0, nullptr},
};

// Size of the text field at an offset, so a value is never read past it.
size_t TextFieldSize(size_t offset) {
    // clang-format off
#define SIZE_OF(f) \
    if (offset == offsetof(InstrumentSettings, f)) return sizeof(InstrumentSettings{}.f);
    SIZE_OF(sn) SIZE_OF(name) SIZE_OF(location) SIZE_OF(vornBuild) SIZE_OF(config) SIZE_OF(autosec)
    SIZE_OF(kvUnits) SIZE_OF(sample) SIZE_OF(chai) SIZE_OF(fvals) SIZE_OF(uvals) SIZE_OF(adc) SIZE_OF(adccal)
    SIZE_OF(wtoffset) SIZE_OF(wtfactory) SIZE_OF(p1offset) SIZE_OF(sys) SIZE_OF(adc15) SIZE_OF(adc30) SIZE_OF(ext)
    SIZE_OF(tadj) SIZE_OF(hadj)
#undef SIZE_OF
    return 0;
    // clang-format on
}

char* TextAt(InstrumentSettings& s, size_t offset) { return reinterpret_cast<char*>(&s) + offset; }
int32_t* NumberAt(InstrumentSettings& s, size_t offset) {
    return reinterpret_cast<int32_t*>(reinterpret_cast<char*>(&s) + offset);
}

// Reads into a scratch buffer first: a failed read leaves the field as it
// was. One more character than the field holds is asked for, so a value cut
// to the field is known (-35, the cut value kept and named). A value the
// restore would refuse to send is not taken at all (-35 too, and named):
// capture and restore share one rule, and the instrument did answer, so
// like a cut value it is a setting not kept, not a failed read.
// name: the setting's key in the settings file, as the user is told of it.
// *taken: whether the field now holds the value read.
StatusCode ReadText(Vorn_protocol* vp, const char* command, char* field, int32_t capacity, const char* name,
                    bool* taken, bool* empty = nullptr) {
    *taken = false;
    char value[128] = {};
    const StatusCode r = GetValueString(vp, command, kReadTimeoutMs, value, capacity + 1, empty);
    if (r != 1) return r;
    const bool cut = std::strlen(value) > static_cast<size_t>(capacity);
    value[capacity] = '\0';
    if (HasControlChar(value)) {
        if (vp->log)
            LogPrint(vp->log, LOG_ERROR, kOperationsTag,
                     "GetInstInfo did not take %s: the value holds a control character", name);
        NoteNotKept(vp, name);
        return ERR_PARTIAL;
    }
    std::memcpy(field, value, static_cast<size_t>(capacity) + 1);
    *taken = true;
    if (cut) {
        if (vp->log)
            LogPrint(vp->log, LOG_ERROR, kOperationsTag, "GetInstInfo cut %s to %d characters", name,
                     static_cast<int>(capacity));
        NoteNotKept(vp, name);
        return ERR_PARTIAL;
    }
    return 1;
}

StatusCode ReadNumber(Vorn_protocol* vp, const char* command, int32_t* field, bool* empty = nullptr) {
    int32_t value = 0;
    const StatusCode r = GetValueLong(vp, command, kReadTimeoutMs, &value, empty);
    if (r == 1) *field = value;
    return r;
}

// A setting the instrument answered with no value is reported, only empty:
// unlike one whose query failed, nothing stands in for it without asking.
void NoteEmpty(Vorn_protocol* vp, InstInfoMask bit, bool empty) {
    if (empty) vp->reportedEmpty |= bit;
}

StatusCode RunRead(Vorn_protocol* vp, const ReadStep& st) {
    InstrumentSettings& s = vp->instSettings;
    vp->reportedEmpty &= ~st.bit;
    bool empty = false;
    switch (st.step) {
        case Step::Text:
        case Step::Sample: {
            const InstField* f = InstFieldOf(st.bit);
            bool taken = false;
            const StatusCode r =
                ReadText(vp, st.command, TextAt(s, st.offset), st.capacity, f ? f->key : st.command, &taken, &empty);
            if (taken) s.mask |= st.bit;
            NoteEmpty(vp, st.bit, empty);
            return st.step == Step::Sample ? 1 : r;
        }
        case Step::Number: {
            const StatusCode r = ReadNumber(vp, st.command, NumberAt(s, st.offset), &empty);
            if (r == 1) s.mask |= st.bit;
            NoteEmpty(vp, st.bit, empty);
            return r;
        }
        case Step::Cal: {
            StatusCode first = 1;
            for (int n = 0; n < kCalEntries; ++n) {
                char command[24];
                std::snprintf(command, sizeof command, "get -cal %d", n);
                bool taken = false;
                const StatusCode r = ReadText(vp, command, s.cal[n], 80, "cal", &taken, n == 0 ? &empty : nullptr);
                NoteEmpty(vp, INFO_CAL, empty);
                if (!taken) {
                    // An entry not taken ends the list like a failed read;
                    // only an entry 0 not taken makes the step fail.
                    if (n == 0) first = r;
                    // One bit covers the whole list: entries behind the last
                    // one read were never read from this instrument and
                    // must not be written back with it.
                    if (n > 0) std::memset(s.cal[n], 0, sizeof s.cal[0] * static_cast<size_t>(kCalEntries - n));
                    break;
                }
                s.mask |= INFO_CAL;
            }
            return first;
        }
        case Step::Eqn:
        case Step::User: {
            const bool eqn = st.step == Step::Eqn;
            const StatusCode r =
                GetRecords_Serial(vp, eqn ? &vp->eqnRecords : &vp->userRecords, eqn ? RECORD_EQN : RECORD_USER);
            // A partial list is held too: what was read must not be dropped.
            const RecordSet& set = eqn ? vp->eqnRecords : vp->userRecords;
            if (r > 0 || (r == ERR_PARTIAL && set.count > 0)) s.mask |= st.bit;
            // None is what the count said, not what a failed read left.
            NoteEmpty(vp, st.bit, r == 0);
            return r;
        }
        case Step::Hadj: {
            // One bit, two values: which of them was read is kept, so the
            // restore writes back only those. An empty hadj stands for both.
            bool taken = false;
            (void)ReadText(vp, "get -hadj", s.hadj, 64, "hadj", &taken, &empty);
            NoteEmpty(vp, INFO_HADJ, empty);
            if (taken) {
                s.mask |= INFO_HADJ;
                s.hadjParts |= HADJ_PART_HADJ;
                if (ReadNumber(vp, "get -tau", &s.tau) == 1) s.hadjParts |= HADJ_PART_TAU;
            }
            return 1;
        }
    }
    return ERR_ARGUMENT;
}

struct WriteOutcome {
    StatusCode status;
    int32_t elapsed;
};

// One "set" exchange. A positive result holding "OK" becomes 1 (then *logged
// is set); a positive result without it still counts as done.
WriteOutcome SendSet(Vorn_protocol* vp, const char* command, bool* confirmed) {
    char reply[kWriteReplySize] = {};
    uint32_t len = sizeof reply;
    int32_t elapsed = 0;
    StatusCode r = DeviceCommand(vp->protocol, command, '>', kWriteTimeoutMs, reply, &len, &elapsed);
    *confirmed = r > 0 && std::strstr(reply, "OK") != nullptr;
    if (*confirmed) r = 1;
    // The exchange refuses "ERROR"; the instruments' "Error" is the same
    // refusal, not a reply "without OK".
    else if (r > 0 && (std::strstr(reply, "Error") || std::strstr(reply, "ERROR")))
        r = ERR_REFUSED;
    return {r, elapsed};
}

// Text values go out as held, unquoted; one holding a control character
// would end the command early and inject the rest, so it is not sent.
StatusCode WriteText(Vorn_protocol* vp, const char* word, const char* value, size_t fieldSize, const char* logName) {
    char held[128] = {};
    std::memcpy(held, value, strnlen(value, fieldSize - 1));
    if (HasControlChar(held)) {
        if (vp->log)
            LogPrint(vp->log, LOG_ERROR, kOperationsTag, "SetInstInfo refused %s: the value holds a control character",
                     logName);
        return ERR_VALUE;
    }
    char command[kWriteCommandSize];
    const int n = std::snprintf(command, sizeof command, "set -%s %s\r", word, held);
    if (n < 0 || static_cast<size_t>(n) >= sizeof command) return ERR_ARGUMENT;
    bool confirmed = false;
    const WriteOutcome w = SendSet(vp, command, &confirmed);
    if (confirmed && vp->log)
        LogPrint(vp->log, LOG_MILESTONE, kOperationsTag, "SetInstInfo set %s to \"%s\" (%d ms)", logName, held,
                 w.elapsed);
    return w.status;
}

StatusCode WriteNumber(Vorn_protocol* vp, const char* word, int32_t value, const char* logName) {
    char command[kWriteCommandSize];
    std::snprintf(command, sizeof command, "set -%s %" PRId32 "\r", word, value);
    bool confirmed = false;
    const WriteOutcome w = SendSet(vp, command, &confirmed);
    if (confirmed && vp->log)
        LogPrint(vp->log, LOG_MILESTONE, kOperationsTag, "SetInstInfo set %s to \"%ld\" (%d ms)", logName,
                 static_cast<long>(value), w.elapsed);
    return w.status;
}

// The worse of two step results: a refused part of a step is never hidden
// behind a later success.
StatusCode Worse(StatusCode kept, StatusCode next) { return kept < 0 ? kept : next; }

StatusCode RunWriteStep(Vorn_protocol* vp, const WriteStep& st) {
    InstrumentSettings& s = vp->instSettings;
    switch (st.step) {
        case Step::Text: return WriteText(vp, st.word, TextAt(s, st.offset), TextFieldSize(st.offset), st.logName);
        case Step::Number: return WriteNumber(vp, st.word, *NumberAt(s, st.offset), st.logName);
        case Step::Cal: {
            StatusCode status = 0;  // an empty entry 0 sends nothing
            for (int n = 0; n < kCalEntries && s.cal[n][0] != '\0'; ++n) {
                char held[81] = {};
                std::memcpy(held, s.cal[n], strnlen(s.cal[n], 80));
                StatusCode r;
                if (HasControlChar(held)) {
                    if (vp->log)
                        LogPrint(vp->log, LOG_ERROR, kOperationsTag,
                                 "SetInstInfo refused cal %d: the value holds a control character", n);
                    r = ERR_VALUE;
                } else {
                    char command[kWriteCommandSize];
                    std::snprintf(command, sizeof command, "set -cal %d %s\r", n, held);
                    bool confirmed = false;
                    const WriteOutcome w = SendSet(vp, command, &confirmed);
                    if (confirmed && vp->log)
                        LogPrint(vp->log, LOG_MILESTONE, kOperationsTag, "SetInstInfo set cal %d to \"%s\" (%d ms)", n,
                                 held, w.elapsed);
                    r = w.status;
                }
                status = (n == 0) ? r : Worse(status, r);
            }
            return status;
        }
        case Step::Eqn: return SetRecords_Serial(vp, &vp->eqnRecords, RECORD_EQN);
        case Step::User: return SetRecords_Serial(vp, &vp->userRecords, RECORD_USER);
        case Step::Hadj: {
            // Only the halves that were read: a tau nobody read is no value.
            StatusCode status = 1;
            if (s.hadjParts & HADJ_PART_TAU) status = WriteNumber(vp, "tau", s.tau, "tau");
            if (s.hadjParts & HADJ_PART_HADJ) {
                const StatusCode hadj = WriteText(vp, "hadj", s.hadj, sizeof s.hadj, "hadj");
                status = hadj < 0 ? hadj : Worse(status, hadj);
            }
            return status;
        }
        case Step::Sample: break;
    }
    return ERR_ARGUMENT;
}

// A refused serial number has its own code; every other step keeps the
// exchange's.
StatusCode RunWrite(Vorn_protocol* vp, const WriteStep& st) {
    const StatusCode r = RunWriteStep(vp, st);
    return (r == ERR_REFUSED && st.bit == INFO_SN) ? ERR_SETTING_REFUSED : r;
}

// The step loop common to both directions.
template <typename StepT, size_t N, typename Run>
StatusCode RunSteps(Vorn_protocol* vp, InstInfoMask mask, const StepT (&steps)[N], InstInfoMask noSetting,
                    const char* name, const char* failText, Run run, InstInfoMask* failed = nullptr) {
    if (mask == 0) {
        if (vp->log) LogPrint(vp->log, LOG_MILESTONE, kOperationsTag, "%s should be called with non-zero flags", name);
        return 0;
    }
    StatusCode result = 1;
    StatusCode last = 1;
    InstInfoMask remaining = mask;
    bool first = true;
    for (;;) {
        if (!first) {
            if (remaining == 0) break;
            if (last == ERR_NO_ANSWER || last == ERR_ECHO) {
                result = last;
                break;
            }
            if (last < 0) result = ERR_PARTIAL;
            if ((remaining & ~noSetting) == 0) break;
        }
        first = false;
        const StepT* next = nullptr;
        for (const StepT& st : steps)
            if (remaining & st.bit) {
                next = &st;
                break;
            }
        if (!next) break;  // only bits without a setting
        last = run(*next);
        remaining &= ~next->bit;
        if (last < 0 && failed) *failed |= next->bit;
    }
    // Steps never run after the line went silent were not done either.
    if (failed)
        for (const StepT& st : steps)
            if (remaining & st.bit & ~noSetting) *failed |= st.bit;
    if (result == 1 && last < 0) result = last;
    if (result < 0 && vp->log) LogPrint(vp->log, LOG_MILESTONE, kOperationsTag, "%s", failText);
    return result;
}

}  // namespace

StatusCode GetInstInfo(Vorn_protocol* vp, InstInfoMask mask) {
    if (!vp) return ERR_ARGUMENT;
    return RunSteps(vp, mask, kReadSteps, kInfoNoSettingRead, "GetInstInfo",
                    "GetInstInfo could not collect all settings", [vp](const ReadStep& st) { return RunRead(vp, st); });
}

StatusCode SetInstInfo(Vorn_protocol* vp, InstInfoMask mask, InstInfoMask* notWritten) {
    if (!vp) return ERR_ARGUMENT;
    if (notWritten) *notWritten = 0;
    return RunSteps(
        vp, mask, kWriteSteps, kInfoNoSettingWrite, "SetInstInfo", "SetInstInfo could not restore all settings",
        [vp](const WriteStep& st) { return RunWrite(vp, st); }, notWritten);
}
