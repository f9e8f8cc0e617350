// Battery, firmware self-check, data erase and clock.
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "instrument/vorn_instrument.h"
#include "instrument/vorn_values.h"
#include "platform/local_time.h"
#include "protocol/device_clock.h"
#include "protocol/device_command.h"

namespace {

constexpr uint32_t kReplySize = 32;  // only the first 31 characters are examined
constexpr int64_t kSecondsTo2000 = 946684800;

int SystemClock(int64_t* now) {
    // errno is cleared so a failure reports this call's error; when time() sets none, EINVAL is
    // used instead.
    errno = 0;
    const time_t t = std::time(nullptr);
    if (t == static_cast<time_t>(-1)) return errno ? errno : EINVAL;
    *now = static_cast<int64_t>(t);
    return 0;
}

// The clock VPSetTime reads; VPSetClockSource can replace it.
VPClockSource g_clock = SystemClock;

StatusCode Exchange(Vorn_protocol* vp, const char* command, uint32_t timeoutMs, char (&reply)[kReplySize],
                    int32_t* elapsed) {
    // len goes in as the buffer's capacity. Clearing reply makes the strstr checks in the callers
    // see an empty string if the exchange fills nothing. vp must be non-null.
    uint32_t len = sizeof reply;
    reply[0] = '\0';
    return DeviceCommand(vp->protocol, command, '>', timeoutMs, reply, &len, elapsed);
}

}  // namespace

// A null source restores the system clock. The previous source is returned so the caller can put
// it back.
VPClockSource VPSetClockSource(VPClockSource source) {
    const VPClockSource previous = g_clock;
    g_clock = source ? source : SystemClock;
    return previous;
}

StatusCode VPCheckFirmware(Vorn_protocol* vp, char init) {
    if (!vp) return ERR_ARGUMENT;
    char reply[kReplySize];
    int32_t elapsed = 0;
    // A non-zero init sends "post -init"; the self-check is given 6 seconds.
    const StatusCode r = Exchange(vp, init ? "post -init\r" : "post\r", 6000, reply, &elapsed);
    if (r <= 0) {
        if (vp->log)
            LogPrint(vp->log, LOG_ERROR, kOperationsTag,
                     "VPCheckFirmware can't determine firmware code status (error %d)", r);
        return r;
    }
    // The reply is cut to 31 characters, so each marker must appear within them; "Code Good!" is
    // tested first.
    if (std::strstr(reply, "Code Good!")) {
        if (vp->log)
            LogPrint(vp->log, LOG_MILESTONE, kOperationsTag, "VPCheckFirmware: Device reports good firmware code!");
        return 1;
    }
    if (std::strstr(reply, "Code Corrupt!")) {
        if (vp->log)
            LogPrint(vp->log, LOG_ERROR, kOperationsTag, "VPCheckFirmware: Device reports corrupt firmware code!");
        return ERR_FAILED;
    }
    if (vp->log) LogPrint(vp->log, LOG_ERROR, kOperationsTag, "VPCheckFirmware can't determine firmware code status");
    return ERR_UNEXPECTED_REPLY;
}

StatusCode VPEraseData(Vorn_protocol* vp) {
    if (!vp) return ERR_ARGUMENT;
    // QR5B, QR50 and VS erase through EraseData; the other listed kinds answer a "yes" exchange
    // given 15 seconds; any other kind is refused.
    switch (vp->kind) {
        case KIND_QR5B:
        case KIND_QR50:
        case KIND_VS: return EraseData(vp->protocol);
        case KIND_QT:
        case KIND_QZ40:
        case KIND_QZ:
        case KIND_KRIG:
        case KIND_KV:
        case KIND_OS4:
        case KIND_KSA: break;
        default: return ERR_UNSUPPORTED;
    }
    char reply[kReplySize];
    int32_t elapsed = 0;
    StatusCode r = Exchange(vp, "yes\r", 15000, reply, &elapsed);
    // Only a completed exchange is classified by its text; a link error code is logged and
    // returned as it is.
    if (r > 0) {
        if (std::strstr(reply, "OK"))
            r = 1;
        else if (std::strstr(reply, "DataFlash FAIL"))
            r = ERR_DATA_MEMORY;
        else
            r = ERR_UNEXPECTED_REPLY;
    }
    if (vp->log) {
        if (r > 0)
            LogPrint(vp->log, LOG_MILESTONE, kOperationsTag, "VPEraseData erased device data (%d ms)", elapsed);
        else if (r == ERR_DATA_MEMORY)
            LogPrint(vp->log, LOG_ERROR, kOperationsTag, "VPEraseData failed due to a broken DataFlash (%d ms)",
                     elapsed);
        else
            LogPrint(vp->log, LOG_ERROR, kOperationsTag, "VPEraseData failed with error %d (%d ms)", r, elapsed);
    }
    return r;
}

StatusCode VPCheckBattery(Vorn_protocol* vp, int32_t* percent) {
    if (!percent) return ERR_ARGUMENT;
    if (!vp) return ERR_ARGUMENT;
    char reply[kReplySize];
    int32_t elapsed = 0;
    const StatusCode r = Exchange(vp, "get -batt\r", 1000, reply, &elapsed);
    // A link failure reports -1; after a parse failure *percent is left as it was, because
    // ParseLeadingInt32 writes only on success.
    if (r <= 0) {
        *percent = -1;
        return r;
    }
    // ParseLeadingInt32 skips leading white space, CR and LF included, so the first number in the
    // reply is read.
    if (ParseLeadingInt32(reply, percent)) {
        if (vp->log)
            LogPrint(vp->log, LOG_MILESTONE, kOperationsTag, "VPCheckBattery: %d%% battery (%d ms)", *percent, elapsed);
        return 1;
    }
    if (vp->log)
        LogPrint(vp->log, LOG_ERROR, kOperationsTag, "VPCheckBattery failed to parse battery power (%d ms)", elapsed);
    return ERR_UNEXPECTED_REPLY;
}

StatusCode VPSetTime(Vorn_protocol* vp) {
    if (!vp) return ERR_ARGUMENT;
    if (!vp->deviceType.setClock) return ERR_UNSUPPORTED;

    StatusCode result;
    StatusCode outcome;
    int64_t value = 0;
    int32_t elapsed = 0;
    // These three kinds receive the seconds count through "set -sec"; every other kind is set
    // through DeviceTime.
    if (vp->kind == KIND_QZ40 || vp->kind == KIND_KRIG || vp->kind == KIND_OS4) {
        int64_t now = 0;
        const int err = g_clock(&now);
        if (err != 0) {
            if (vp->log)
                LogPrint(vp->log, LOG_ERROR, kOperationsTag, "VPSetTime failed to get system time with error %d", err);
            return ERR_UNEXPECTED_REPLY;
        }
        // Local seconds since 2000-01-01 00:00, the offset taken at that same instant.
        value = now + plat::UtcOffsetAt(now) - kSecondsTo2000;
        // Holds "set -sec " (9 characters), at most 20 for a sign and digits, the CR and the NUL:
        // 31 bytes in all.
        char command[48];
        std::snprintf(command, sizeof command, "set -sec %" PRId64 "\r", value);
        char reply[kReplySize];
        result = Exchange(vp, command, 10000, reply, &elapsed);
        outcome = result;
        // outcome also requires the device to answer "OK"; result keeps the link's own code.
        if (result > 0) outcome = std::strstr(reply, "OK") ? 1 : ERR_UNEXPECTED_REPLY;
    } else {
        int32_t deviceValue = 0;
        const uint32_t start = VSMilliseconds();
        result = DeviceTime(vp->protocol, &deviceValue, 1);
        // Unsigned subtraction still gives the right duration when the millisecond counter wraps.
        elapsed = static_cast<int32_t>(VSMilliseconds() - start);
        outcome = result;
        value = deviceValue;
    }
    if (vp->log) {
        if (outcome > 0)
            LogPrint(vp->log, LOG_DETAIL, kOperationsTag, "VPSetTime set the time to: %ld", static_cast<long>(value));
        else
            LogPrint(vp->log, LOG_DETAIL, kOperationsTag, "VPSetTime got error %d (%d ms)", outcome, elapsed);
    }
    return result;
}
