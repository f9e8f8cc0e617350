/*
 * DeviceSettings reads or writes the settings named in a mask through one shared Run. Each loop
 * cycle first acts on the previous step's outcome. Serve then picks the first pending bit in a
 * fixed priority order and issues that one command against the connection's SettingsRecord. Steps
 * take their bits off pending and add successes to done, so a cycle that clears nothing ends the
 * run. A lost answer leads to a login and a replay from the last checkpoint of pending bits. After
 * a read, the valid, cut and empty masks are merged and the whole record is copied out.
 */
#include "protocol/logger_settings.h"

#include <bit>

#include "protocol/identification.h"
#include "protocol/logger_commands.h"
#include "protocol/radio.h"

namespace {

// Pause after any step that returned a negative code, before the next step is served.
constexpr uint32_t kFailedStepPauseMs = 100;
// The three radio settings are served together by one MSRadioCommand call.
constexpr SettingsMask kRadioBits = SETTING_RCH | SETTING_RSCH | SETTING_RVER;
// What an old firmware's "show" report carries.
constexpr SettingsMask kShowDone = SETTING_NAME | SETTING_VERSION | SETTING_INTERVAL | SETTING_RMODE;
// What a show step takes off pending. It differs from kShowDone: on success SERIAL leaves pending
// without entering done, while VERSION enters done.
constexpr SettingsMask kShowServes = SETTING_NAME | SETTING_SERIAL | SETTING_INTERVAL | SETTING_RMODE;

int Bits(SettingsMask m) { return std::popcount(m); }

// State of one DeviceSettings run, shared by Serve, Finish and VersionStep. pending holds the bits
// still to serve and done the bits confirmed; a bit leaves pending when its step runs, whatever
// the outcome.
struct Run {
    SOLQ5_Protocol* p;
    int direction;
    SettingsMask pending = 0;
    SettingsMask done = 0;
    bool cut = false;            // the last step kept a value cut
    SettingsMask cutBits = 0;    // every step that did
    SettingsMask emptyBits = 0;  // every step answered with no value
};

// A step that served its bits through one command.
StatusCode Finish(Run& r, SettingsMask bit, StatusCode outcome) {
    // A failed setting is not served again unless a reconnect restores pending. cutBits takes the
    // bit only for a successful step that kept a cut value.
    r.pending &= ~bit;
    if (outcome > 0) r.done |= bit;
    if (outcome == ERR_EMPTY_ANSWER) r.emptyBits |= bit;
    if (outcome > 0 && r.cut) r.cutBits |= bit;
    return outcome;
}

// Writing never touches the version: the bit is dropped with outcome 0. Reading skips the exchange
// when model, firmware kind, version text and number are all known. After that, newFirmware
// decides what the step covered: only the version on new firmware; on old firmware the show bits
// too, and ERR_UNSUPPORTED stops the whole run.
StatusCode VersionStep(Run& r, bool* stop) {
    SettingsRecord& s = r.p->settings;
    if (r.direction == 1) {
        r.pending &= ~SETTING_VERSION;
        return 0;
    }
    StatusCode outcome;
    if (s.modelCode != 0 && s.newFirmware == 1 && s.versionText[0] != 0 && s.version != 0)
        outcome = 1;
    else
        outcome = VerCommand(r.p, 0);
    if (s.newFirmware == 1) {
        r.pending &= ~SETTING_VERSION;
        if (outcome > 0) r.done |= SETTING_VERSION;
        return outcome;
    }
    r.pending &= ~(kShowServes | SETTING_VERSION);
    if (outcome > 0) r.done |= kShowDone;
    if (outcome == ERR_UNSUPPORTED) {
        LogPrint(r.p->log, LOG_DETAIL, r.p->portName, "DeviceSettings: old Keepwell model 007 not supported");
        *stop = true;
    }
    return outcome;
}

// Serves the first pending step of the priority order. Returns false when
// no pending bit has a step.
bool Serve(Run& r, StatusCode* outcome, bool* stop) {
    SOLQ5_Protocol* p = r.p;
    SettingsRecord& s = p->settings;
    const int d = r.direction;
    const SettingsMask pend = r.pending;
    // r.cut is reset before every step, so it reports only the step just served; text commands set
    // it through the cut pointer.
    r.cut = false;
    bool* cut = &r.cut;

    if (pend & SETTING_VERSION) {
        *outcome = VersionStep(r, stop);
        return true;
    }
    // On old firmware a read of these settings parses one show report instead, which also takes
    // SERIAL off pending. Writes go to the per-setting commands below.
    if (d == 0 && s.newFirmware == 0 && (pend & (SETTING_NAME | SETTING_INTERVAL | SETTING_RMODE))) {
        StatusCode o = ParseShowCommand(p, nullptr);
        r.pending &= ~kShowServes;
        if (o > 0) r.done |= kShowDone;
        *outcome = o;
        return true;
    }
    if (pend & SETTING_NAME) return *outcome = Finish(r, SETTING_NAME, NameCommand(p, s.deviceName, d, cut)), true;
    if (pend & SETTING_DEVID) return *outcome = Finish(r, SETTING_DEVID, DeviceIDCommand(p, s.deviceId, d, cut)), true;
    if (pend & SETTING_REPORT) return *outcome = Finish(r, SETTING_REPORT, ReportCommand(p, &s.reportMode, d)), true;
    if (pend & SETTING_DEPTHS) return *outcome = Finish(r, SETTING_DEPTHS, DepthCommand(p, s.depths, d)), true;
    if (pend & SETTING_LATITUDE) {
        *outcome = Finish(r, SETTING_LATITUDE, LatitudeCommand(p, &s.latitude, d));
        // A failed latitude, longitude or site step clears its valid bit, in either direction.
        if (*outcome <= 0) s.validMask &= ~SETTING_LATITUDE;
        return true;
    }
    if (pend & SETTING_LONGITUDE) {
        *outcome = Finish(r, SETTING_LONGITUDE, LongitudeCommand(p, &s.longitude, d));
        if (*outcome <= 0) s.validMask &= ~SETTING_LONGITUDE;
        return true;
    }
    if (pend & SETTING_TIMEZONE)
        return *outcome = Finish(r, SETTING_TIMEZONE, TimeZoneCommand(p, &s.timeZone, d)), true;
    if (pend & SETTING_SITE) {
        *outcome = Finish(r, SETTING_SITE, SiteCommand(p, s.site, d, cut));
        if (*outcome <= 0) s.validMask &= ~SETTING_SITE;
        return true;
    }
    if (pend & SETTING_SERIAL) return *outcome = Finish(r, SETTING_SERIAL, SNCommand(p, s.serialNumber, d, cut)), true;
    if (pend & SETTING_INTERVAL) return *outcome = Finish(r, SETTING_INTERVAL, WakeCommand(p, &s.interval, d)), true;
    if (pend & SETTING_PADC) return *outcome = Finish(r, SETTING_PADC, PADCCommand(p, &s.padc, d)), true;
    if (pend & SETTING_PORTS) return *outcome = Finish(r, SETTING_PORTS, PortsCommand(p, s.ports, d)), true;
    if (pend & SETTING_TRAIT) return *outcome = Finish(r, SETTING_TRAIT, TraitCommand(p, &s.trait, d)), true;
    if (pend & SETTING_RMODE) return *outcome = Finish(r, SETTING_RMODE, RmodeCommand(p, &s.rmode, d)), true;
    // All three radio bits leave pending at once. On a read where the trait reports no radio,
    // nothing is sent and the step fails with ERR_RADIO_MODULE.
    if (pend & kRadioBits) {
        r.pending &= ~kRadioBits;
        if (d == 0 && HasRadio(p) == 0) {
            // The trait says there is no radio: nothing to ask.
            *outcome = ERR_RADIO_MODULE;
            return true;
        }
        // MSRadioCommand gets the whole pending mask and writes back what it did; only radio bits
        // that were pending go into done.
        SettingsMask m = pend;
        *outcome = MSRadioCommand(p, &s.rch, &s.rsch, s.rver, d, &m);
        r.done |= m & kRadioBits & pend;
        return true;
    }
    if (pend & SETTING_DATAPARAM)
        return *outcome = Finish(r, SETTING_DATAPARAM, DataParameterCommand(p, &s.dataParameter, d)), true;
    if (pend & SETTING_BUILD)
        return *outcome = Finish(r, SETTING_BUILD, VornBuildCommand(p, s.vornBuild, d, cut)), true;
    if (pend & SETTING_ADC30)
        return *outcome = Finish(r, SETTING_ADC30, ADCcalCommand(p, 1, s.adc30Slopes, s.adc30Offsets, d)), true;
    if (pend & SETTING_ADC15)
        return *outcome = Finish(r, SETTING_ADC15, ADCcalCommand(p, 2, s.adc15Slopes, s.adc15Offsets, d)), true;
    if (pend & SETTING_APN) return *outcome = Finish(r, SETTING_APN, APNCommand(p, s.apn, d, cut)), true;
    if (pend & SETTING_APNUSER)
        return *outcome = Finish(r, SETTING_APNUSER, APNUserCommand(p, s.apnUser, d, cut)), true;
    if (pend & SETTING_APNPASSWD)
        return *outcome = Finish(r, SETTING_APNPASSWD, APNPasswdCommand(p, s.apnPassword, d, cut)), true;
    if (pend & SETTING_AUTHKEY)
        return *outcome = Finish(r, SETTING_AUTHKEY, AuthKeyCommand(p, s.authKey, d, cut)), true;
    if (pend & SETTING_HOST) return *outcome = Finish(r, SETTING_HOST, HostCommand(p, s.host, d, cut)), true;
    if (pend & SETTING_IPPORT) return *outcome = Finish(r, SETTING_IPPORT, IPPortCommand(p, &s.ipPort, d)), true;
    // Reached when pending holds only bits with no step here; the run then ends because pending
    // did not change.
    return false;
}

}  // namespace

StatusCode DeviceSettings(SOLQ5_Protocol* p, SettingsRecord* record, SettingsMask* mask, int direction) {
    if (!p || !record || !mask) return ERR_ARGUMENT;
    if (direction != 0 && direction != 1) return ERR_VALUE;
    const SettingsMask asked = *mask;
    SettingsRecord& s = p->settings;
    // A write first copies the whole record into the connection, so every command below takes its
    // value from p->settings.
    if (direction == 1 && record != &s) s = *record;

    Run r{p, direction};
    r.pending = asked;
    // A known version is counted done without a step, so a read that asked for nothing still
    // reports VERSION in *mask.
    if (direction == 0) {
        if (s.version == 0)
            r.pending |= SETTING_VERSION;
        else
            r.done |= SETTING_VERSION;
        // The radio step needs the trait.
        if ((r.pending & kRadioBits) && !(s.validMask & SETTING_TRAIT)) r.pending |= SETTING_TRAIT;
    }
    // Progress counts only asked bits, while pending may also hold the added version and trait
    // steps. Example: three asked plus a pending version gives got = 3 - 4 = -1 on the first
    // cycle.
    const int total = Bits(asked);
    StatusCode outcome = 0;
    StatusCode result = 1;
    StatusCode savedResult = 1;
    // Checkpoint of pending and result before the last step, restored after a reconnect so the
    // step that lost its answer runs again.
    SettingsMask savedPending = 0;
    uint32_t reconnects = 0;

    for (;;) {
        if (p->options.progressHook) {
            const int32_t got = total - Bits(r.pending);
            if (!ProgressHook(static_cast<uint32_t>(total), got, 1)) {
                LogPrint(p->log, LOG_DETAIL, p->portName,
                         "DeviceSettings canceled by user after getting %d of %d settings", got, total);
                ProgressHook(static_cast<uint32_t>(total), got, 2);
                return ERR_CANCELLED;
            }
        }
        if (outcome == ERR_ECHO || outcome == ERR_RELAY || outcome == ERR_NO_DEVICE_NAME) {
            result = outcome;
            break;
        }
        if (outcome < 0) {
            result = ERR_PARTIAL;
            VSDelay(kFailedStepPauseMs);
        }
        if (outcome == ERR_NO_ANSWER) {
            // A lost answer ends the run over a radio link, or after activeRetries reconnects for
            // the same checkpoint; reconnects is reset whenever a step makes progress.
            if (reconnects >= p->activeRetries || p->connection.linkKind == LINK_RADIO) {
                result = ERR_NO_ANSWER;
                break;
            }
            ++reconnects;
            StatusCode login = DeviceLogin(p, p->connection.deviceName, &p->connection.baudIndex);
            if (login <= 0) {
                // The login wiped the identification: nothing more can be
                // served on it.
                result = (login == ERR_NOT_LISTENING || login == 0) ? ERR_NO_ANSWER : login;
                break;
            }
            LogPrint(p->log, LOG_DETAIL, "******", "DeviceSettings re-connected to device");
            // The replay puts the lost step's bits back into pending, and the ERR_PARTIAL just set
            // gives way to the checkpoint's result.
            r.pending = savedPending;
            result = savedResult;
        } else {
            // The run ends when nothing is left or the last cycle cleared nothing. The checkpoint
            // starts at 0, so an empty mask ends on the first cycle.
            if (r.pending == 0 || r.pending == savedPending) break;
            savedPending = r.pending;
            savedResult = result;
            reconnects = 0;
        }
        bool stop = false;
        if (!Serve(r, &outcome, &stop)) {
            // Nothing served: the next cycle must not act on an older outcome.
            outcome = 0;
            continue;
        }
        // ERR_UNSUPPORTED from the version step returns at once, leaving *mask and the record as
        // they were.
        if (stop) return outcome;
        // A value kept cut is stored, but the user must hear of it.
        if (outcome > 0 && r.cut) result = ERR_PARTIAL;
    }

    // A run that was asked for something and confirmed nothing fails, unless a step already set
    // another code.
    if (r.done == 0 && result == 1 && asked != 0) result = ERR_FAILED;
    *mask = r.done;
    if (direction == 0) {
        s.validMask |= r.done;
        // Bits done this run drop their old cut flag and take the new one; bits not served keep
        // theirs.
        s.cutMask = (s.cutMask & ~r.done) | r.cutBits;
        // Each asked or done bit is cleared first, then steps that answered empty and were not
        // done set theirs. Example: asked NAME|SITE, NAME read and SITE empty leaves SITE set and
        // NAME clear.
        s.emptyMask = (s.emptyMask & ~(asked | r.done)) | (r.emptyBits & ~r.done);
        if (record != &s) *record = s;
    }
    if (p->options.progressHook) ProgressHook(static_cast<uint32_t>(total), total, 2);
    return result;
}
