// Connect, log in, disconnect and the two value queries.
#include <cstring>

#include "instrument/vorn_access.h"
#include "instrument/vorn_instrument.h"
#include "instrument/vorn_values.h"
#include "protocol/device_command.h"
#include "protocol/logger_settings.h"

namespace {

constexpr int kValueAttempts = 3;
constexpr uint32_t kValueReplySize = 512;
constexpr size_t kValueCommandSize = 128;
constexpr int kLoginAttempts = 3;
constexpr uint32_t kLoginReplySize = 32;

// Unsigned subtraction keeps the duration right across a wrap of the millisecond counter.
int32_t Since(uint32_t start) { return static_cast<int32_t>(VSMilliseconds() - start); }

// The command and its CR; false when it does not fit.
bool WithCR(const char* command, char (&out)[kValueCommandSize]) {
    // strnlen stops at 128, so an overlong command fails the size test. A 126-character command
    // fits exactly: 126 characters, then the CR, then the NUL.
    const size_t n = strnlen(command, kValueCommandSize);
    if (n + 2 > kValueCommandSize) return false;
    std::memcpy(out, command, n);
    out[n] = '\r';
    out[n + 1] = '\0';
    return true;
}

// Up to kValueAttempts full exchanges of the command (its CR added), each
// with its own retries. `take` judges a received reply: 1 ends the attempts,
// anything else is that attempt's code. Returns the last attempt's code;
// *empty (may be NULL): the last attempt was answered with no value.
template <class Take>
StatusCode QueryValue(Vorn_protocol* vp, const char* command, int32_t timeoutMs, Take take, bool* empty) {
    char line[kValueCommandSize];
    if (!WithCR(command, line)) return ERR_ARGUMENT;
    StatusCode result = ERR_UNEXPECTED_REPLY;
    // Each attempt gets a fresh zeroed reply buffer, so no text from an earlier reply remains.
    for (int attempt = 0; attempt < kValueAttempts; ++attempt) {
        char reply[kValueReplySize] = {};
        uint32_t len = sizeof reply;
        const StatusCode r =
            DeviceCommand(vp->protocol, line, '>', static_cast<uint32_t>(timeoutMs), reply, &len, nullptr);
        // take runs only on a completed exchange; a link error becomes this attempt's code
        // unchanged.
        result = r > 0 ? take(static_cast<const char*>(reply)) : r;
        // This is recomputed on every attempt, so it describes only the last one.
        if (empty) *empty = result != 1 && r > 0 && ReplyValueEmpty(reply);
        if (result == 1) break;
    }
    return result;
}

}  // namespace

StatusCode VPConnect(Vorn_protocol* vp, const char* portName, int8_t baudIndex, int32_t retries,
                     DeviceTypeRecord* out) {
    if (!vp || !portName || !portName[0] || !out) return ERR_ARGUMENT;
    ConnectParams request{};
    // A longer name cut to fit would name another real port.
    if (std::strlen(portName) >= sizeof request.portName) return ERR_ARGUMENT;
    std::memcpy(request.portName, portName, std::strlen(portName) + 1);
    request.linkKind = LINK_SERIAL;
    request.baudIndex = baudIndex;

    ProtocolOptions options{};
    // A negative retries value becomes UINT32_MAX.
    options.serialRetries = retries < 0 ? UINT32_MAX : static_cast<uint32_t>(retries);
    // The options must be applied before ConnectDevice below.
    StatusCode result = ConfigureProtocol(vp->protocol, &options, 1);
    if (result < 0) {
        if (vp->log)
            LogPrint(vp->log, LOG_ERROR, kOperationsTag,
                     "VPConnect received error %d trying to configure SOLQ5_Prototcol", result);
        return result;
    }

    SettingsRecord scratch{};
    result = ConnectDevice(vp->protocol, &request);
    if (result >= 0) {
        // A zero mask is passed, and the settings are read into scratch.
        SettingsMask none = 0;
        result = DeviceSettings(vp->protocol, &scratch, &none, 0);
    }
    // Each step runs only when the one before returned at least 0, so the first error reaches the
    // checks below.
    if (result >= 0) result = ParseVersionString(scratch.versionText, out);

    // Unsupported firmware is tested only after full success; every error code falls through to
    // the mappings below.
    if (result > 0 && !out->updatable) {
        if (vp->log) LogPrint(vp->log, LOG_ERROR, kOperationsTag, "VPConnect this firmware version is not supported");
        return ERR_DEVICE_UNSUPPORTED;
    }
    if (result == ERR_NOT_LISTENING) {
        if (vp->log) LogPrint(vp->log, LOG_MILESTONE, kOperationsTag, "VPConnect couldn't connect.");
        return ERR_NOT_LISTENING;
    }
    if (result == ERR_LOADER_ACTIVE || result == ERR_LOADER_WAITING) {
        if (vp->log)
            LogPrint(vp->log, LOG_MILESTONE, kOperationsTag, "VPConnect found the VornBSL listening (%d)", result);
        return result;
    }
    // An unexpected reply or an echo error during the handshake is reported as an unsupported
    // device.
    if (result == ERR_UNEXPECTED_REPLY || result == ERR_ECHO) {
        if (vp->log) LogPrint(vp->log, LOG_ERROR, kOperationsTag, "VPConnect this device must not be supported");
        return ERR_DEVICE_UNSUPPORTED;
    }
    if (result < 0) {
        if (vp->log)
            LogPrint(vp->log, LOG_ERROR, kOperationsTag, "VPConnect received error %d trying to connect to device",
                     result);
        return result;
    }

    // vp is updated only once every check has passed; a later login failure still leaves these
    // values in place.
    vp->loggerSettings.newFirmware = 1;
    vp->loggerSettings.modelCode = scratch.modelCode;
    vp->loggerSettings.version = scratch.version;
    // The assert stops the build if the two versionText fields ever differ in size, so the memcpy
    // cannot overrun.
    static_assert(sizeof vp->loggerSettings.versionText == sizeof scratch.versionText);
    std::memcpy(vp->loggerSettings.versionText, scratch.versionText, sizeof scratch.versionText);
    vp->kind = out->kind;
    vp->deviceType = *out;

    if (vp->deviceType.loginRequired) {
        result = VPLogin(vp);
        if (result < 0) return result;
    }
    if (vp->log) LogPrint(vp->log, LOG_MILESTONE, kOperationsTag, "VPConnect successfully connected to device");
    return 1;
}

StatusCode VPLogin(Vorn_protocol* vp) {
    if (!vp) return ERR_ARGUMENT;
    SOLQ5_Protocol* p = vp->protocol;
    // The code goes out byte by byte outside the exchange, so no log line of
    // the command protocol ever holds it; the serial layer logs counts only.
    char text[16] = "login ";
    // strnlen caps the code at 9 characters, so "login " (6 characters) plus the code plus the NUL
    // always fits in 16 bytes.
    const char* code = VPAccessCode();
    const size_t prefix = std::strlen(text);
    const size_t codeLen = strnlen(code, sizeof text - prefix - 1);
    std::memcpy(text + prefix, code, codeLen);
    text[prefix + codeLen] = '\0';
    const size_t textLen = prefix + codeLen;

    bool loggedIn = false;
    int32_t elapsed = 0;
    // Each attempt purges input, types the text one byte at a time 50 ms apart, waits 200 ms, then
    // sends "\n\r" as an exchange that reads up to the prompt. The attempt succeeds only when that
    // reply holds "OK".
    for (int attempt = 0; attempt < kLoginAttempts && !loggedIn; ++attempt) {
        VSPurge(p, 1);
        for (size_t i = 0; i < textLen; ++i) {
            uint32_t written = 0;
            VSWrite(p, &text[i], 1, &written);
            VSDelay(50);
        }
        VSDelay(100);
        VSDelay(100);
        char reply[kLoginReplySize] = {};
        uint32_t len = sizeof reply;
        const StatusCode r = DeviceCommand(p, "\n\r", '>', 3000, reply, &len, &elapsed);
        loggedIn = r > 0 && std::strstr(reply, "OK") != nullptr;
    }
    // The stack copy of the code is wiped after all attempts, whether or not the login succeeded.
    std::memset(text, 0, sizeof text);
    if (loggedIn) {
        if (vp->log)
            LogPrint(vp->log, LOG_ERROR, kOperationsTag, "VPConnect successfully loged into the device (%d ms)",
                     elapsed);
        return 1;
    }
    if (vp->log)
        LogPrint(vp->log, LOG_ERROR, kOperationsTag, "VPConnect couldn't log into the device (%d ms)", elapsed);
    return ERR_LOGIN;
}

StatusCode VPDisconnect(Vorn_protocol* vp, char logout) {
    if (!vp) return ERR_ARGUMENT;
    // The logout is sent only when asked for and when the device type requires a login. Its reply
    // is discarded and its result ignored.
    if (logout && vp->deviceType.loginRequired) {
        uint32_t len = 0;
        (void)DeviceCommand(vp->protocol, "logout\r", '>', 1000, nullptr, &len, nullptr);
    }
    // The link is closed even if the logout failed. The 100 ms delay follows the close.
    const StatusCode result = DisconnectDevice(vp->protocol, 0);
    VSDelay(100);
    return result;
}

StatusCode GetValueString(Vorn_protocol* vp, const char* command, int32_t timeoutMs, char* value, int32_t capacity,
                          bool* empty) {
    if (empty) *empty = false;
    // Both negative capacity and negative timeout are rejected here, so QueryValue can cast the
    // timeout to unsigned.
    if (!vp || !command || !value || capacity < 0 || timeoutMs < 0) return ERR_ARGUMENT;
    const uint32_t start = VSMilliseconds();
    const StatusCode result = QueryValue(
        vp, command, timeoutMs,
        [&](const char* reply) {
            bool prompt = false;
            const StatusCode r = ParseValueText(reply, value, capacity, &prompt);
            if (prompt && vp->log)
                LogPrint(vp->log, LOG_MILESTONE, kOperationsTag,
                         "GetValueString found a leading prompt character executing command \"%s\" (%d ms)", command,
                         Since(start));
            return r;
        },
        empty);
    if (vp->log) {
        if (result == 1)
            LogPrint(vp->log, LOG_MILESTONE, kOperationsTag, "GetValueString found %s \"%s\" (%d ms)", command, value,
                     Since(start));
        else
            LogPrint(vp->log, LOG_MILESTONE, kOperationsTag,
                     "GetValueString received error %d executing command \"%s\" (%d ms)", result, command,
                     Since(start));
    }
    return result;
}

StatusCode GetValueLong(Vorn_protocol* vp, const char* command, int32_t timeoutMs, int32_t* value, bool* empty) {
    if (empty) *empty = false;
    if (!vp || !command || !value || timeoutMs < 0) return ERR_ARGUMENT;
    const uint32_t start = VSMilliseconds();
    const StatusCode result = QueryValue(
        vp, command, timeoutMs,
        [&](const char* reply) { return ParseValueLong(reply, value) ? 1 : ERR_UNEXPECTED_REPLY; }, empty);
    if (vp->log) {
        if (result == 1)
            LogPrint(vp->log, LOG_MILESTONE, kOperationsTag, "GetValueLong found %s \"%ld\" (%d ms)", command,
                     static_cast<long>(*value), Since(start));
        else
            LogPrint(vp->log, LOG_MILESTONE, kOperationsTag,
                     "GetValueLong received error %d executing command \"%s\" (%d ms)", result, command, Since(start));
    }
    return result;
}
