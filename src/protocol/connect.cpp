/*
 * Connects a SOLQ5_Protocol object to a device over a serial line or a radio link, logs in, raises
 * the line speed when both ends can, and releases the link again. ConnectDevice checks the
 * request, opens or reuses the port at 9600, may configure the radio module, then calls
 * DeviceLogin. DeviceLogin returns the host to 9600 and branches to SerialLogin or RadioLogin.
 * SetBaudCommand asks the device for a new rate, and VSHostBaud then moves the host to match.
 * DisconnectDevice logs out over radio or brings a serial device back to 9600, clears the settings
 * record and closes the port unless keepPortOpen holds it at 9600.
 */
#include "protocol/connect.h"

#include <cstdio>
#include <cstring>

#include "protocol/device_command.h"
#include "protocol/identification.h"
#include "protocol/radio.h"
#include "protocol/reply_text.h"

namespace {

constexpr uint32_t kBaud9600 = 9600;
constexpr uint32_t kSetBaudTimeoutMs = 1000;
constexpr uint32_t kSetBaudReplySize = 32;
constexpr uint32_t kSilentRetryPauseMs = 1000;
constexpr uint32_t kSetBaudEndPauseMs = 100;
constexpr uint32_t kModuleRetries = 3;
constexpr uint32_t kLogoutPauseMs = 100;
constexpr uint32_t kLogoutReadMax = 31;

// Unsigned subtraction stays correct across a rollover of the millisecond counter; the result is
// the elapsed time used in log lines.
int32_t Since(uint32_t start) { return static_cast<int32_t>(VSMilliseconds() - start); }

bool Holds(const char* text, const char* needle) { return std::strstr(text, needle) != nullptr; }

// 1 served, else the refusal of the link kind.
StatusCode CheckLinkKind(uint8_t kind) {
    // Only serial and radio are served. 0 is a bad value (-11), the other listed kinds are
    // unsupported (-13), and anything unlisted is a bad argument (-10).
    switch (kind) {
        case LINK_SERIAL:
        case LINK_RADIO: return 1;
        case 0: return ERR_VALUE;
        case 4:
        case 20:
        case 40:
        case 100:
        case 110:
        case 120: return ERR_UNSUPPORTED;
        default: return ERR_ARGUMENT;
    }
}

// Index 0 means the default 9600; anything outside the table is refused.
bool NormaliseBaudIndex(BaudIndex* index) {
    // The default is written back through the pointer, so the caller's request itself ends up
    // holding the 9600 index.
    if (*index == 0) *index = kBaudIndex9600;
    return *index >= 1 && *index < kBaudTableSize;
}

// Clearing linkKind marks the object as unconnected, which both DisconnectDevice's early return
// and ConnectDevice's reuse test check.
void ForgetConnection(SOLQ5_Protocol* p) {
    VSClose(p);
    p->connection.linkKind = 0;
}

// Compares at most the size of the portName field, so names that agree up to that length count as
// the same port.
bool SamePort(const char* a, const char* b) { return std::strncmp(a, b, sizeof(ConnectParams::portName)) == 0; }

void Echo(SOLQ5_Protocol* p, const char* text, bool command) {
    // echoLevel 2 echoes commands only, 1 echoes replies only and 3 echoes both; any other value
    // echoes nothing.
    const int level = p->options.echoLevel;
    if (command ? (level == 2 || level == 3) : (level == 1 || level == 3)) EchoHook(text);
}

// Sends the version command, and no answer there means not listening. When the device reports
// CAP_BAUD and the wanted rate differs from the host's, the device is asked first and the host
// moves only after the device accepts. A refusal keeps both ends at 9600 and reports the 9600
// index back. Example: the 115200 index sends "set -baud 4", then calls VSHostBaud(p, 115200).
StatusCode SerialLogin(SOLQ5_Protocol* p, BaudIndex* baudIndex) {
    const char* tag = p->portName;
    StatusCode r = VerCommand(p, 1);
    if (r == ERR_NO_ANSWER) {
        LogPrint(p->log, LOG_DETAIL, tag, "DeviceLogin: nothing is listening over the serial port");
        return ERR_NOT_LISTENING;
    }
    if (r < 0) {
        LogPrint(p->log, LOG_DETAIL, tag, "DeviceLogin failed with error %d", r);
        return r;
    }
    const uint32_t wanted = BaudFromIndex(*baudIndex);
    if ((p->settings.capabilities & CAP_BAUD) && wanted != p->baud) {
        // 1200 has no code on the device side: asking would move only the host.
        StatusCode b = BaudRateCode(wanted) < 0 ? ERR_UNSUPPORTED : SetBaudCommand(p, wanted);
        if (b > 0) {
            StatusCode h = VSHostBaud(p, wanted);
            // The device already runs the new rate at this point, so a host that cannot follow has
            // lost it; that is reported as not listening.
            if (h < 0) {
                LogPrint(p->log, LOG_ERROR, tag, "DeviceLogin: host reports it can't change baud (error %d)", h);
                return ERR_NOT_LISTENING;
            }
        } else {
            LogPrint(p->log, LOG_DETAIL, tag, "DeviceLogin: device didn't change baud rate (error %d)", b);
            *baudIndex = kBaudIndex9600;
        }
    } else {
        *baudIndex = kBaudIndex9600;
    }
    LogPrint(p->log, LOG_DETAIL, tag, "DeviceLogin communicating with a device running %s at %d baud",
             p->settings.versionText, static_cast<int>(p->baud));
    return 1;
}

// When no name is given, the device's name is queried first, then login goes by that name. A
// silent first round sends one wake signal and tries once more; any other failure ends at once. On
// success the name goes into settings.deviceName, and an empty name there still counts as nobody
// listening.
StatusCode RadioLogin(SOLQ5_Protocol* p, char* deviceName, BaudIndex* baudIndex) {
    const char* tag = p->portName;
    // The caller's buffer must hold kDeviceNameMax + 1 bytes; terminating it here caps the name.
    deviceName[kDeviceNameMax] = 0;
    bool woke = false;
    StatusCode r = 0;
    for (;;) {
        bool nobody = false;
        if (deviceName[0] == 0) {
            char found[kDeviceNameMax + 1] = {};
            r = QueryCommand(p, found, 1);
            if (r == ERR_CANCELLED) return ERR_CANCELLED;
            if (r > 0) {
                // The name found goes into the caller's buffer, so the round after a wake logs in
                // by that name without querying again.
                CopyBounded(deviceName, kDeviceNameMax + 1, found);
            } else if (r == ERR_NO_ANSWER || r == ERR_NOTHING_RECEIVED) {
                nobody = true;
            } else {
                break;
            }
        }
        if (!nobody) {
            r = LoginCommand(p, deviceName);
            if (r > 0) {
                CopyBounded(p->settings.deviceName, sizeof p->settings.deviceName, deviceName);
                r = 1;
                break;
            }
            // Only silence earns the wake-up round; a refusal or any other error ends the loop
            // with r kept.
            if (r != ERR_NO_ANSWER) break;
        }
        if (woke) break;
        woke = true;
        StatusCode w = SendWake(p);
        if (w == ERR_CANCELLED) return ERR_CANCELLED;
    }

    if (r == ERR_NO_ANSWER || r == ERR_NOTHING_RECEIVED) {
        LogPrint(p->log, LOG_DETAIL, tag, "DeviceLogin: nothing is listening over the radio");
        return ERR_NOT_LISTENING;
    }
    // Hearing its own command echoed back is taken for an active relay.
    if (r == ERR_ECHO) {
        LogPrint(p->log, LOG_ERROR, tag, "DeviceLogin thinks a relay must be active");
        return ERR_RELAY;
    }
    if (r < 0) {
        LogPrint(p->log, LOG_DETAIL, tag, "DeviceLogin failed with error %d", r);
        return r;
    }
    if (p->settings.deviceName[0] == 0) {
        LogPrint(p->log, LOG_DETAIL, tag, "DeviceLogin: nothing is listening over the radio");
        return ERR_NOT_LISTENING;
    }
    *baudIndex = kBaudIndex9600;
    LogPrint(p->log, LOG_DETAIL, tag, "DeviceLogin communicating with a device running %s at %d baud",
             p->settings.versionText, static_cast<int>(p->baud));
    return 1;
}

// quiet skips the exchange and returns ERR_NOTHING_RECEIVED. Otherwise each attempt purges input,
// sends "logout\r", pauses 100 ms, then sends "login NAME\r". Silence after that counts as logged
// out and returns 1, while any reply is echoed and the next attempt made. After activeRetries
// attempts the result is still ERR_NOTHING_RECEIVED.
StatusCode RadioLogout(SOLQ5_Protocol* p, char quiet) {
    StatusCode result = ERR_NOTHING_RECEIVED;
    if (quiet) return result;
    // Sized for "login ", a name of up to kDeviceNameMax bytes, "\r" and the terminator; sizeof of
    // the literal already counts its own terminator.
    char login[sizeof "login \r" + kDeviceNameMax];
    char name[kDeviceNameMax + 1];
    CopyBounded(name, sizeof name, p->settings.deviceName);
    // A written settings record may carry any name: one that breaks the
    // device-name rules (a CR would start a second command) is not sent.
    if (CheckDeviceName(p, name) != 1) {
        uint32_t n = 0;
        Echo(p, "logout\r", true);
        VSWrite(p, "logout\r", 7, &n);
        return result;
    }
    std::snprintf(login, sizeof login, "login %s\r", name);
    for (uint32_t attempt = 0; attempt < p->activeRetries; ++attempt) {
        VSPurge(p, 1);
        if (p->replyBuffer) p->replyBuffer[0] = 0;
        uint32_t n = 0;
        Echo(p, "logout\r", true);
        VSWrite(p, "logout\r", 7, &n);
        VSDelay(kLogoutPauseMs);
        Echo(p, login, true);
        VSWrite(p, login, static_cast<uint32_t>(std::strlen(login)), &n);
        char heard[kLogoutReadMax + 1] = {};
        uint32_t got = 0;
        StatusCode r = VSRead(p, heard, kLogoutReadMax, &got);
        if (r >= 0 && got == 0) return 1;
        if (got > 0) {
            heard[got < kLogoutReadMax ? got : kLogoutReadMax] = 0;
            Echo(p, heard, false);
        }
        LogPrint(p->log, LOG_DETAIL, p->portName, "DisconnectDevice: Device didn't disconnect, retrying");
    }
    return result;
}

}  // namespace

// 1200, and any rate above 460800, get -1.
int BaudRateCode(uint32_t baud) {
    switch (baud) {
        case 9600: return 0;
        case 19200: return 1;
        case 38400: return 2;
        case 57600: return 3;
        case 115200: return 4;
        case 230400: return 5;
        case 460800: return 6;
        default: return -1;
    }
}

// Refuses firmware without newFirmware. An unlisted rate falls back to code 0 with a log line.
// Each attempt waits up to 1000 ms for 'K'. A reply holding "OK" succeeds, one holding the prompt
// "\r>" tries again, and any other reply stops with ERR_UNEXPECTED_REPLY. The 100 ms pause at the
// end applies whether the call succeeds or fails.
StatusCode SetBaudCommand(SOLQ5_Protocol* p, uint32_t baud) {
    if (!p) return ERR_ARGUMENT;
    const char* tag = p->portName;
    if (!p->settings.newFirmware) {
        LogPrint(p->log, LOG_DETAIL, tag, "SetBaudCommand: device (%s) can't change baud rate", p->settings.deviceName);
        return ERR_FAILED;
    }
    int code = BaudRateCode(baud);
    if (code < 0) {
        LogPrint(p->log, LOG_DETAIL, tag, "SetBaudCommand: unsupported baud rate %d, using 9600",
                 static_cast<int>(baud));
        code = 0;
    }
    char command[24];
    std::snprintf(command, sizeof command, "set -baud %d\r", code);

    const uint32_t start = VSMilliseconds();
    StatusCode result = ERR_NO_ANSWER;
    for (uint32_t attempt = 0; attempt < p->activeRetries; ++attempt) {
        char reply[kSetBaudReplySize] = {};
        uint32_t len = sizeof reply;
        StatusCode r = DeviceCommand(p, command, 'K', kSetBaudTimeoutMs, reply, &len, nullptr);
        if (r > 0) {
            if (Holds(reply, "OK")) {
                LogPrint(p->log, LOG_DETAIL, tag, "SetBaudCommand set device baud rate to %d (%d ms)",
                         static_cast<int>(baud), Since(start));
                result = 1;
                break;
            }
            result = ERR_UNEXPECTED_REPLY;
            if (Holds(reply, "\r>")) {
                LogPrint(p->log, LOG_DETAIL, tag, "SetBaudCommand failed (heard prompt): trying again (%d ms)",
                         Since(start));
                continue;
            }
            LogPrint(p->log, LOG_DETAIL, tag, "SetBaudCommand failed: heard: %s (%d ms)", reply, Since(start));
            break;
        }
        if (r == ERR_NO_ANSWER) {
            // A device that went back to 9600 before answering is heard by nobody.
            if (baud == kBaud9600) {
                result = 1;
                break;
            }
            result = ERR_NO_ANSWER;
            // The one-second pause between silent attempts applies only while the host is still at
            // 9600, and never after the last attempt.
            if (p->baud == kBaud9600 && attempt + 1 < p->activeRetries) VSDelay(kSilentRetryPauseMs);
            continue;
        }
        // Any other error is kept, but the loop goes on, so the last attempt's result is the one
        // returned.
        result = r;
    }
    if (result < 0)
        LogPrint(p->log, LOG_ERROR, tag, "SetBaudCommand failed with error %d (%d ms)", result, Since(start));
    VSDelay(kSetBaudEndPauseMs);
    return result;
}

// Every login starts at 9600, so the host is moved back from any rate an earlier session left. The
// index is checked before any I/O.
StatusCode DeviceLogin(SOLQ5_Protocol* p, char* deviceName, BaudIndex* baudIndex) {
    if (!p || !deviceName || !baudIndex) return ERR_ARGUMENT;
    if (!NormaliseBaudIndex(baudIndex)) return ERR_ARGUMENT;
    if (p->baud != kBaud9600) {
        StatusCode h = VSHostBaud(p, kBaud9600);
        if (h < 0) {
            LogPrint(p->log, LOG_DETAIL, p->portName, "DeviceLogin: host reports it can't change baud (error %d)", h);
            return ERR_NOT_LISTENING;
        }
    }
    if (p->connection.linkKind == LINK_RADIO) return RadioLogin(p, deviceName, baudIndex);
    return SerialLogin(p, baudIndex);
}

StatusCode ConnectDevice(SOLQ5_Protocol* p, ConnectParams* request) {
    if (!p || !request) return ERR_ARGUMENT;
    if (!p->replyBuffer) return ERR_NO_MEMORY;

    // The settings record and resetCount are cleared before the request is even checked, so a
    // failed connect leaves no record of an earlier device.
    p->settings = SettingsRecord{};
    p->resetCount = 0;

    StatusCode k = CheckLinkKind(request->linkKind);
    if (k < 0) return k;
    p->activeRetries = request->linkKind == LINK_RADIO ? p->options.radioRetries : p->options.serialRetries;
    if (!NormaliseBaudIndex(&request->baudIndex)) return ERR_ARGUMENT;

    // Texts of the request may come unterminated.
    request->portName[sizeof request->portName - 1] = 0;
    request->deviceName[sizeof request->deviceName - 1] = 0;

    // A port kept open serves only a request for that same port.
    const bool reuse =
        p->connection.linkKind != 0 && p->handle != kClosedPort && SamePort(p->connection.portName, request->portName);
    // A port that is closed, or held for another name, is opened afresh at 9600; an open handle
    // for another port is closed first.
    if (!reuse) {
        if (p->handle != kClosedPort) ForgetConnection(p);
        p->connection.linkKind = 0;
        StatusCode o = VSOpen(p, request->portName, kBaud9600);
        if (o < 0) return o;
    }

    // DeviceLogin picks serial or radio from p->connection.linkKind, so the request must be stored
    // before it runs.
    p->connection = *request;

    if (request->linkKind == LINK_RADIO && request->configureRadio) {
        // Module configuration uses three retries whatever the radio setting is; the setting is
        // restored once configuration succeeds.
        p->activeRetries = kModuleRetries;
        int32_t rch = request->rch;
        int32_t rsch = request->rsch;
        const SettingsMask wanted = SETTING_RCH | SETTING_RSCH;
        SettingsMask mask = wanted;
        StatusCode r = Qm7Config(p, &rch, &rsch, nullptr, 1, &mask);
        // A module that saved its configuration but refused the channel
        // would leave the link on another channel: that is no set-up.
        if (r != 1 || (mask & wanted) != wanted) {
            if (!p->options.keepPortOpen) ForgetConnection(p);
            return ERR_RADIO_MODULE;
        }
        p->activeRetries = p->options.radioRetries;
    }

    StatusCode r = DeviceLogin(p, request->deviceName, &request->baudIndex);
    if (r < 0) {
        // With keepPortOpen the port stays open after a failed login but goes back to 9600, ready
        // for the next ConnectDevice to reuse.
        if (!p->options.keepPortOpen)
            ForgetConnection(p);
        else
            VSHostBaud(p, kBaud9600);
        return r;
    }
    // Records the index actually negotiated (9600 when the rate stayed) and the name that was
    // logged in.
    p->connection.baudIndex = request->baudIndex;
    CopyBounded(p->connection.deviceName, sizeof p->connection.deviceName, request->deviceName);
    return r;
}

// Returns 0 when nothing is connected. Over radio the result is RadioLogout's, so a quiet release
// returns ERR_NOTHING_RECEIVED and logs no success. A serial device above 9600 is asked back to
// 9600 and the outcome is ignored, so the result stays 1.
StatusCode DisconnectDevice(SOLQ5_Protocol* p, char quiet) {
    if (!p || p->connection.linkKind == 0) return 0;
    StatusCode result = 1;
    if (p->connection.linkKind == LINK_RADIO) {
        result = RadioLogout(p, quiet);
    } else if (p->baud != kBaud9600) {
        SetBaudCommand(p, kBaud9600);
    }

    p->settings = SettingsRecord{};
    p->resetCount = 0;

    if (!p->options.keepPortOpen) {
        ForgetConnection(p);
    } else {
        StatusCode h = VSHostBaud(p, kBaud9600);
        // A host that cannot return to 9600 can't be reused, so the port is closed despite
        // keepPortOpen.
        if (h < 0) {
            ForgetConnection(p);
            LogPrint(p->log, LOG_ERROR, p->portName,
                     "DisconnectDevice: Error setting host baud rate; can't keep port open (error %d)", h);
        }
    }
    if (result > 0) LogPrint(p->log, LOG_DETAIL, p->portName, "DisconnectDevice successful");
    return result;
}
