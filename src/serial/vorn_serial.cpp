/*
 * Runs every exchange on the record's serial port through the platform layer, logging each step
 * when the record has a log. VSOpen opens the node, sets raw 8N1 at the chosen speed, raises DTR
 * and RTS, and sets up the read buffer, allocating one only if none is lent. VSWait reads into
 * that buffer until an awaited character arrives and then marks the reply complete. VSRead first
 * hands out the buffered text and, for a complete reply, returns without touching the device. The
 * handle, the buffer and the replyComplete flag are shared by all calls, so VSOpen must come
 * first, and VSWait before VSRead to get a waited reply.
 */
#include "serial/vorn_serial.h"

#include <cstring>
#include <new>

#include "platform/clock.h"
#include "platform/local_time.h"
#include "platform/serial_device.h"
#include "platform/sys_error.h"

namespace {

// Used when VSOpen gets baud 0.
constexpr uint32_t kDefaultBaud = 9600;
// Each platform read blocks at most this long, which bounds one VSRead call and one VSWait round.
constexpr uint32_t kReadTimeoutMs = 100;
// Pauses shorter than this only sleep; longer ones keep the window's messages flowing.
constexpr uint32_t kPumpFromMs = 170;
constexpr uint32_t kWaitPauseMs = 200;
// While the line is busy the window gets its events at least this often
// (plus one read time-out at most).
constexpr uint32_t kBusyPumpMs = 30;

// Log lines carry the port name; the closed-port messages use the fixed tag "VornSerial".
const char* Tag(const VornSerial* rec) { return rec->portName; }

// Read when the log call is made, right after the failing platform step.
int ErrNo() { return plat::LastError().number; }
const char* ErrText() { return plat::LastError().text; }

// The configure steps failed after the device was opened: give the port back
// so it is not left locked for every later open.
void AbandonOpen(VornSerial* rec) {
    plat::SerialClose(rec->handle);
    rec->handle = kClosedPort;
}

}  // namespace

StatusCode VSOpen(VornSerial* rec, const char* portName, uint32_t baud) {
    if (!rec) return ERR_ARGUMENT;
    if (rec->handle != kClosedPort) {
        if (rec->log)
            LogPrint(rec->log, LOG_TRAFFIC, "VornSerial", "VSOpen found port \"%d\" already open",
                     static_cast<int>(rec->handle));
        // An open port is closed and given a 100 ms pause before the new open.
        VSClose(rec);
        plat::SleepMs(100);
    }

    const char* name = portName ? portName : "";
    // At most 64 characters are kept, which portName[68] holds with its terminator; a NULL name is
    // opened as the empty string.
    size_t n = strnlen(name, kPortNameMax);
    std::memcpy(rec->portName, name, n);
    rec->portName[n] = '\0';

    plat::DeviceHandle h = plat::kNoDevice;
    StatusCode rc = plat::SerialOpen(name, &h);
    rec->handle = h;
    if (rc < 0) {
        if (rec->log)
            LogPrint(rec->log, LOG_ERROR, Tag(rec), "VSOpen failed to open comm port (error %d): %s", ErrNo(),
                     ErrText());
        return rc;
    }

    plat::LineSettings line;
    rc = plat::SerialGetLine(h, &line);
    if (rc < 0) {
        if (rec->log)
            LogPrint(rec->log, LOG_ERROR, Tag(rec), "VSOpen failed to retreive DCB on comm port (error %d): %s",
                     ErrNo(), ErrText());
        AbandonOpen(rec);
        return rc;
    }

    rec->baud = baud ? baud : kDefaultBaud;
    plat::LineMakeRaw8N1(&line);
    rc = plat::LineSetSpeed(&line, rec->baud);
    // The settings are applied only when the speed was accepted, so both failures share one error
    // path.
    if (rc >= 0) rc = plat::SerialSetLine(h, line);
    if (rc < 0) {
        if (rec->log)
            LogPrint(rec->log, LOG_ERROR, Tag(rec), "VSOpen failed to apply DCB on comm port (error %d): %s", ErrNo(),
                     ErrText());
        AbandonOpen(rec);
        return rc;
    }

    plat::SerialSetDtr(h, true);
    plat::SerialSetRts(h, true);

    // A buffer already in place is used and not owned, so VSClose leaves it alone; an owned one
    // was freed by VSClose, so a reopen allocates again.
    if (!rec->gReadBuffer) {
        rec->gReadBuffer = new (std::nothrow) char[kReadBufferSize];
        if (!rec->gReadBuffer) {
            AbandonOpen(rec);
            return ERR_NO_MEMORY;
        }
        rec->ownsBuffer = 1;
    } else {
        rec->ownsBuffer = 0;
    }
    // Cleared with replyComplete so VSRead serves no text left from before the open.
    std::memset(rec->gReadBuffer, 0, kReadBufferSize);
    rec->replyComplete = 0;
    if (rec->log)
        LogPrint(rec->log, LOG_DETAIL, Tag(rec), "VSOpen successfully opened and configured comm port at %d baud",
                 static_cast<int>(rec->baud));
    return 1;
}

StatusCode VSClose(VornSerial* rec) {
    if (!rec || rec->handle == kClosedPort) return 0;
    // DTR is dropped before the close; the handle is marked closed and an owned buffer freed even
    // when the close fails.
    plat::SerialSetDtr(rec->handle, false);
    StatusCode rc = plat::SerialClose(rec->handle);
    rec->handle = kClosedPort;
    if (rec->ownsBuffer) {
        delete[] rec->gReadBuffer;
        rec->gReadBuffer = nullptr;
        rec->ownsBuffer = 0;  // a buffer lent later must never be freed here
    }
    if (rc < 0) {
        if (rec->log)
            LogPrint(rec->log, LOG_ERROR, Tag(rec), "VSClose failed to close comm port (error %d): %s", ErrNo(),
                     ErrText());
        return ERR_FAILED;
    }
    if (rec->log) LogPrint(rec->log, LOG_DETAIL, Tag(rec), "VSClose closed comm port");
    return 1;
}

StatusCode VSRead(VornSerial* rec, void* dst, uint32_t len, uint32_t* got) {
    uint32_t local = 0;
    if (!got) got = &local;
    *got = 0;
    // Also the result before any VSOpen, since the record has no buffer then.
    if (!rec || !rec->gReadBuffer) return ERR_NO_MEMORY;
    if (!dst && len > 0) return ERR_ARGUMENT;

    // Text left by VSWait comes first: "OK\r" with len 10 copies 3 bytes. With 50 bytes buffered
    // and len 16, 16 are copied and the reply is forced complete, so 16 returns at once.
    if (rec->gReadBuffer[0] != '\0') {
        uint32_t n = static_cast<uint32_t>(strnlen(rec->gReadBuffer, kReadBufferSize - 1));
        if (n > len) {
            n = len;
            rec->replyComplete = 1;
        }
        std::memcpy(dst, rec->gReadBuffer, n);
        *got = n;
        rec->gReadBuffer[0] = '\0';  // the rest of a cut text is dropped
        if (rec->log)
            LogPrint(rec->log, LOG_TRAFFIC, Tag(rec), "VSRead read %d bytes from gReadBuffer", static_cast<int>(n));
    }
    if (rec->replyComplete) {
        rec->replyComplete = 0;
        return static_cast<StatusCode>(*got);
    }
    // Tested only after the buffer is served, so a waited reply still in a lent buffer is returned
    // even with the port closed.
    if (rec->handle == kClosedPort) {
        if (rec->log) LogPrint(rec->log, LOG_ERROR, "VornSerial", "VSRead tried to read from a closed port");
        return ERR_NO_ANSWER;
    }
    uint32_t n = 0;
    // The device read fills dst after any buffered bytes, for up to 100 ms; the total comes back,
    // 0 when nothing arrived.
    StatusCode rc = plat::SerialRead(rec->handle, static_cast<char*>(dst) + *got, len - *got, &n, kReadTimeoutMs);
    if (rc < 0) {
        if (rec->log)
            LogPrint(rec->log, LOG_ERROR, Tag(rec), "VSRead ReadFile failed (error %d): %s", ErrNo(), ErrText());
        return ERR_NO_ANSWER;
    }
    *got += n;
    plat::PumpIfDue(kBusyPumpMs);
    if (rec->log) LogPrint(rec->log, LOG_TRAFFIC, Tag(rec), "VSRead read %d btyes", static_cast<int>(*got));
    return static_cast<StatusCode>(*got);
}

StatusCode VSWrite(VornSerial* rec, const void* data, uint32_t len, uint32_t* written) {
    uint32_t local = 0;
    if (!written) written = &local;
    *written = 0;
    // A NULL record gives ERR_ARGUMENT here, where VSRead gives ERR_NO_MEMORY.
    if (!rec) return ERR_ARGUMENT;
    if (rec->handle == kClosedPort) {
        if (rec->log) LogPrint(rec->log, LOG_ERROR, "VornSerial", "VSWrite tried to write to a closed port");
        return ERR_NO_ANSWER;
    }
    if (!data && len > 0) return ERR_ARGUMENT;
    StatusCode rc = plat::SerialWrite(rec->handle, data, len, written);
    if (rc < 0) {
        if (rec->log)
            LogPrint(rec->log, LOG_ERROR, Tag(rec), "VSWrite WriteFile failed (error %d): %s", ErrNo(), ErrText());
        return ERR_NO_ANSWER;
    }
    if (rec->log) LogPrint(rec->log, LOG_TRAFFIC, Tag(rec), "VSWrite wrote %d bytes", static_cast<int>(*written));
    plat::PumpIfDue(kBusyPumpMs);
    return static_cast<StatusCode>(*written);
}

StatusCode VSPurge(VornSerial* rec, int mode) {
    if (!rec) return 0;
    // Mode 1 also discards the device's pending input; any mode empties the buffered text. The
    // result is always 0.
    if (mode == 1 && rec->handle != kClosedPort) plat::SerialPurgeInput(rec->handle);
    if (rec->gReadBuffer) rec->gReadBuffer[0] = '\0';
    return 0;
}

// Returns the awaited character as an unsigned value ('\r' gives 13), 0 on time-out, or a negative
// code; the buffer is refilled from its start, so text from an earlier wait is overwritten.
StatusCode VSWait(VornSerial* rec, uint32_t msTimeout, char ch) {
    if (!rec) return ERR_ARGUMENT;
    if (rec->handle == kClosedPort) {
        if (rec->log) LogPrint(rec->log, LOG_ERROR, "VornSerial", "VSWait tried to operate on a closed port");
        return ERR_NO_ANSWER;
    }
    if (!rec->gReadBuffer) return ERR_NO_MEMORY;

    const uint32_t start = VSMilliseconds();
    uint32_t fill = 0;
    uint32_t emptyReads = 0;
    char* buf = rec->gReadBuffer;
    for (;;) {
        // One byte stays for the terminator, so at most 2047 bytes are buffered.
        const uint32_t room = kReadBufferSize - 1 - fill;
        uint32_t n = 0;
        if (room == 0) {
            // Full and the character is not in it: nothing more can be taken, so
            // wait out the time-out instead of spinning on empty reads.
            uint32_t elapsed = VSMilliseconds() - start;
            // With a 1000 ms time-out and 400 ms gone this sleeps 601 ms, so the test below then
            // sees the time-out and returns 0.
            if (elapsed <= msTimeout) VSDelay(msTimeout - elapsed + 1);
        } else {
            StatusCode rc = plat::SerialRead(rec->handle, buf + fill, room, &n, kReadTimeoutMs);
            if (rc < 0) {
                if (rec->log)
                    LogPrint(rec->log, LOG_ERROR, Tag(rec), "VSWait ReadFile failed (error %d): %s", ErrNo(),
                             ErrText());
                return ERR_NO_ANSWER;
            }
            if (n > 0) {
                fill += n;
                buf[fill] = '\0';
                // The whole buffered text is searched after every chunk; a NUL byte in the
                // received data ends the searched text.
                if (std::strchr(buf, ch)) {
                    rec->replyComplete = 1;
                    if (rec->log)
                        LogPrint(rec->log, LOG_TRAFFIC, Tag(rec), "VSWait found '%c' in %d ms", ch,
                                 static_cast<int>(VSMilliseconds() - start));
                    return static_cast<StatusCode>(static_cast<unsigned char>(ch));
                }
            }
        }
        // The time-out is tested after every read: a peer that keeps sending
        // without the awaited character must not hold the wait open.
        plat::PumpIfDue(kBusyPumpMs);
        uint32_t elapsed = VSMilliseconds() - start;
        // Unsigned subtraction, so the difference stays right when the 32-bit millisecond count
        // wraps.
        if (elapsed > msTimeout) {
            if (rec->log)
                LogPrint(rec->log, LOG_TRAFFIC, Tag(rec), "VSWait read %d bytes, but never found '%c' in %d ms",
                         static_cast<int>(fill), ch, static_cast<int>(elapsed));
            return 0;
        }
        // emptyReads is never reset, so from the sixth empty read of a wait over 400 ms every
        // later empty read adds a 200 ms pause that also pumps messages.
        if (n == 0 && ++emptyReads >= 6 && msTimeout > 400) VSDelay(kWaitPauseMs);
    }
}

StatusCode VSHostBaud(VornSerial* rec, uint32_t baud) {
    if (!rec) return ERR_ARGUMENT;
    // The same speed returns 0 without touching the port; rec->baud changes only after the new
    // settings are applied.
    if (baud == rec->baud) return 0;
    if (rec->portName[0] == '\0') return ERR_NO_PORT_NAME;
    if (rec->handle == kClosedPort) {
        if (rec->log) LogPrint(rec->log, LOG_ERROR, "VornSerial", "VSHostBaud tried to operate on a closed port");
        return ERR_NO_ANSWER;
    }
    // Without the current settings there is nothing sound to apply.
    plat::LineSettings line;
    StatusCode rc = plat::SerialGetLine(rec->handle, &line);
    if (rc >= 0) rc = plat::LineSetSpeed(&line, baud);
    if (rc >= 0) rc = plat::SerialSetLine(rec->handle, line);
    if (rc < 0) {
        if (rec->log)
            LogPrint(rec->log, LOG_ERROR, Tag(rec), "VSHostBaud failed to apply new baud rate \"%d\" (error %d): %s",
                     static_cast<int>(baud), ErrNo(), ErrText());
        return rc;
    }
    rec->baud = baud;
    return 1;
}

void VSDelay(uint32_t ms) {
    if (ms < kPumpFromMs) {
        plat::SleepMs(ms);
        return;
    }
    // Microseconds, so a pause never ends early on a millisecond boundary.
    const uint64_t start = plat::MonotonicUs();
    const uint64_t total = static_cast<uint64_t>(ms) * 1000u;
    uint64_t remaining = total;
    for (;;) {
        // The remaining time is rounded up to whole milliseconds: with 500 ms asked and 320000 us
        // gone, the next pump gets 180 ms.
        plat::PumpMessages(static_cast<uint32_t>((remaining + 999) / 1000));
        uint64_t elapsed = plat::MonotonicUs() - start;
        if (elapsed >= total) return;
        remaining = total - elapsed;
    }
}

// Cut to 32 bits, so it wraps; callers compare differences only.
uint32_t VSMilliseconds() { return static_cast<uint32_t>(plat::MonotonicMs()); }

int32_t VSUtcOffset() { return plat::UtcOffsetAt(plat::CalendarNow()); }

int32_t VSUtcOffsetAt(int64_t t) { return plat::UtcOffsetAt(t); }
