/*
 * Stands in for the platform serial device and clock with one global line and a virtual
 * microsecond clock that moves only when the code under test writes, reads, sleeps or pumps
 * messages. Each write appends to the written log, advances the clock one millisecond per byte and
 * queues the next scripted reply with the time each of its bytes arrives. Reads hand out only
 * bytes whose time has come, first jumping the clock to the first pending byte or to the read's
 * deadline. fake::Reset clears all of this before a run; the line opens once at a time and accepts
 * only handle 7.
 */
#include "fake_line.h"

#include <cerrno>
#include <cstring>
#include <deque>

#include "platform/clock.h"
#include "platform/serial_device.h"
#include "platform/sys_error.h"

namespace {

// One queued reply byte; atUs is the virtual time from which a read may return it.
struct Byte {
    uint64_t atUs;
    char c;
};

// Whole state of the single fake line; unplugAfter 0 means the line is never pulled out, and speed
// holds whatever baud was last set.
struct Line {
    std::deque<fake::Reply> script;
    std::deque<Byte> incoming;  // in arrival order
    std::string written;
    uint64_t nowUs = 1000000;
    uint32_t writes = 0;
    uint32_t unplugAfter = 0;
    bool open = false;
    uint32_t speed = 9600;
};

Line g_line;
plat::MessagePump g_pump;

// With unplugAfter 3, the first three writes succeed and every read or write after the third fails
// with EIO.
bool Unplugged() { return g_line.unplugAfter > 0 && g_line.writes >= g_line.unplugAfter; }

void Advance(uint64_t us) { g_line.nowUs += us; }

// Queues the next scripted reply, if any, timed from the current clock. Example: now 5 000 us,
// delayMs 2, byteEveryMs 1 gives bytes at 7 000, 8 000, 9 000 us.
void TakeReply() {
    if (g_line.script.empty()) return;
    fake::Reply r = std::move(g_line.script.front());
    g_line.script.pop_front();
    uint64_t at = g_line.nowUs + uint64_t{r.delayMs} * 1000u;
    // A reply never starts before the last queued byte, so incoming stays sorted by time;
    // SerialRead and SerialPurgeInput rely on the front being the earliest.
    if (!g_line.incoming.empty() && g_line.incoming.back().atUs > at) at = g_line.incoming.back().atUs;
    for (char c : r.bytes) {
        g_line.incoming.push_back(Byte{at, c});
        at += uint64_t{r.byteEveryMs} * 1000u;
    }
}

}  // namespace

namespace fake {

void Reset(std::vector<Reply> replies, uint32_t unplugAfterWrites) {
    g_line = Line{};
    for (Reply& r : replies) g_line.script.push_back(std::move(r));
    g_line.unplugAfter = unplugAfterWrites;
}

const std::string& Written() { return g_line.written; }

uint64_t NowMs() { return g_line.nowUs / 1000u; }

}  // namespace fake

namespace plat {

uint64_t MonotonicMs() { return g_line.nowUs / 1000u; }
uint64_t MonotonicUs() { return g_line.nowUs; }
void SleepMs(uint32_t ms) { Advance(uint64_t{ms} * 1000u); }

MessagePump SetMessagePump(MessagePump pump) {
    MessagePump previous = g_pump;
    g_pump = pump;
    return previous;
}

void PumpMessages(uint32_t maxWaitMs) { SleepMs(maxWaitMs); }
void PumpIfDue(uint32_t) {}

std::string DevRoot() { return "/dev"; }
std::string DevicePath(const char* name) { return name ? std::string(name) : std::string(); }

// The handle is cleared before any failure, so a failed open never leaves a usable handle behind.
StatusCode SerialOpen(const char* name, DeviceHandle* out) {
    *out = kNoDevice;
    if (!name || !*name) return RecordSystemError(ENOENT);
    if (g_line.open) return RecordSystemError(EBUSY);
    g_line.open = true;
    *out = 7;
    return 0;
}

StatusCode SerialClose(DeviceHandle h) {
    if (h != 7 || !g_line.open) return RecordSystemError(EBADF);
    g_line.open = false;
    return 0;
}

StatusCode SerialGetLine(DeviceHandle h, LineSettings* line) {
    std::memset(line->raw, 0, sizeof line->raw);
    if (h != 7) return RecordSystemError(EBADF);
    // The speed sits in the first four bytes of raw; the rest stays zero from the memset.
    std::memcpy(line->raw, &g_line.speed, sizeof g_line.speed);
    return 0;
}

StatusCode SerialSetLine(DeviceHandle h, const LineSettings& line) {
    if (h != 7) return RecordSystemError(EBADF);
    std::memcpy(&g_line.speed, line.raw, sizeof g_line.speed);
    return 0;
}

void LineMakeRaw8N1(LineSettings*) {}

// Only the listed rates are accepted; any other baud, including 0, fails with EINVAL and leaves
// raw untouched.
StatusCode LineSetSpeed(LineSettings* line, uint32_t baud) {
    switch (baud) {
        case 1200:
        case 2400:
        case 4800:
        case 9600:
        case 19200:
        case 38400:
        case 57600:
        case 115200:
        case 230400:
        case 460800: std::memcpy(line->raw, &baud, sizeof baud); return 0;
        default: return RecordSystemError(EINVAL);
    }
}

uint32_t LineSpeed(const LineSettings& line) {
    uint32_t baud = 0;
    std::memcpy(&baud, line.raw, sizeof baud);
    return baud;
}

void SerialSetDtr(DeviceHandle, bool) {}
void SerialSetRts(DeviceHandle, bool) {}

// Example: now 10 000 us, firstByteMs 50, front byte due at 30 000: the clock jumps to 30 000 and
// every byte due by then is returned. Front due at 70 000, past the 60 000 deadline: the clock
// moves to 60 000 and the read returns 0 with nothing read. Bytes trickling in later need another
// read.
StatusCode SerialRead(DeviceHandle h, void* dst, uint32_t len, uint32_t* got, uint32_t firstByteMs) {
    *got = 0;
    if (h != 7 || !g_line.open) return RecordSystemError(EBADF);
    if (Unplugged()) return RecordSystemError(EIO);
    if (len == 0) return 0;
    if (g_line.incoming.empty() || g_line.incoming.front().atUs > g_line.nowUs) {
        const uint64_t deadline = g_line.nowUs + uint64_t{firstByteMs} * 1000u;
        if (g_line.incoming.empty() || g_line.incoming.front().atUs > deadline) {
            g_line.nowUs = deadline;
            return 0;
        }
        g_line.nowUs = g_line.incoming.front().atUs;
    }
    auto* out = static_cast<char*>(dst);
    while (*got < len && !g_line.incoming.empty() && g_line.incoming.front().atUs <= g_line.nowUs) {
        out[(*got)++] = g_line.incoming.front().c;
        g_line.incoming.pop_front();
    }
    return 0;
}

StatusCode SerialWrite(DeviceHandle h, const void* data, uint32_t len, uint32_t* written) {
    *written = 0;
    if (h != 7 || !g_line.open) return RecordSystemError(EBADF);
    if (Unplugged()) return RecordSystemError(EIO);
    g_line.written.append(static_cast<const char*>(data), len);
    // Keeps the log near 1 MiB by dropping its older half, so Written() holds only recent traffic
    // on long runs.
    if (g_line.written.size() > (1u << 20)) g_line.written.erase(0, g_line.written.size() / 2);
    *written = len;
    ++g_line.writes;
    Advance(uint64_t{len} * 1000u);  // about a byte a millisecond at 9600 baud
    // Taken after the clock has moved past the write, so the reply's delay counts from the write's
    // end.
    TakeReply();
    return 0;
}

StatusCode SerialPurgeInput(DeviceHandle h) {
    if (h != 7) return RecordSystemError(EBADF);
    while (!g_line.incoming.empty() && g_line.incoming.front().atUs <= g_line.nowUs) g_line.incoming.pop_front();
    return 0;
}

bool ProbeDevice(const char* name) { return name && *name; }

}  // namespace plat
