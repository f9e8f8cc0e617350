/*
 * Wraps a POSIX tty behind a plat::DeviceHandle, which holds the file descriptor itself widened to
 * intptr_t. SerialOpen opens the node without blocking and takes an exclusive flock plus TIOCEXCL.
 * Line settings travel as an opaque LineSettings buffer that holds a termios: SerialGetLine reads
 * it, LineMakeRaw8N1 and LineSetSpeed edit it, and SerialSetLine writes it back. Reads and writes
 * stay non-blocking and wait through poll against a monotonic deadline. Each failure goes through
 * RecordSystemError, so the caller gets a mapped StatusCode and LastError holds the errno and its
 * text for this thread.
 */
#include "platform/serial_device.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/sys_error.h"

namespace plat {
namespace {

// Ensures the termios cast in Tio never reaches past the 128-byte raw buffer; the alignas(8) on
// raw covers alignment.
static_assert(sizeof(termios) <= sizeof(LineSettings::raw), "LineSettings too small");

termios* Tio(LineSettings* line) { return reinterpret_cast<termios*>(line->raw); }
const termios* Tio(const LineSettings& line) { return reinterpret_cast<const termios*>(line.raw); }

// Any handle outside 0..INT32_MAX becomes -1, kNoDevice included, so the system calls fail with
// EBADF instead of acting on a truncated descriptor.
int Fd(DeviceHandle h) { return h < 0 || h > INT32_MAX ? -1 : static_cast<int>(h); }

struct SpeedRow {
    uint32_t baud;
    speed_t code;
};
// Pairs bits per second with the termios speed_t constant. LineSetSpeed and LineSpeed search it in
// opposite directions, so a rate absent here (0 included) is refused, or read back as 0.
constexpr SpeedRow kSpeeds[] = {
    {50, B50},         {75, B75},         {110, B110},       {134, B134},       {150, B150},         {200, B200},
    {300, B300},       {600, B600},       {1200, B1200},     {1800, B1800},     {2400, B2400},       {4800, B4800},
    {9600, B9600},     {19200, B19200},   {38400, B38400},   {57600, B57600},   {115200, B115200},   {230400, B230400},
    {460800, B460800}, {500000, B500000}, {576000, B576000}, {921600, B921600}, {1000000, B1000000},
};

// Uses a monotonic clock, so deadlines do not jump when the wall clock is set.
uint64_t NowMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

// Returns 0 with *fdOut set, or the errno with *fdOut at -1 and nothing left open. O_NONBLOCK
// keeps open from waiting for carrier. LOCK_NB makes a second holder fail at once with
// EWOULDBLOCK, which MapSystemError reports as in use.
int OpenExclusive(const std::string& path, int* fdOut) {
    *fdOut = -1;
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        int err = errno;
        ::close(fd);
        return err;
    }
    *fdOut = fd;
    return 0;
}

// TIOCMBIS and TIOCMBIC take a pointer to a modem-line mask, so only the one line named by bit is
// set or cleared.
void SetModemLine(DeviceHandle h, int bit, bool on) {
    int fd = Fd(h);
    if (fd < 0) return;
    ::ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &bit);  // fails on a pty: nothing to do
}

}  // namespace

std::string DevRoot() {
    const char* root = std::getenv("VORN_DEV_ROOT");
    return root && *root ? std::string(root) : std::string("/dev");
}

// With no VORN_DEV_ROOT, "ttyUSB0" becomes "/dev/ttyUSB0", while an absolute name such as
// "/tmp/pty3" is used as given. A NULL name gives an empty path.
std::string DevicePath(const char* name) {
    if (!name) return std::string();
    if (name[0] == '/') return std::string(name);
    return DevRoot() + "/" + name;
}

StatusCode SerialOpen(const char* name, DeviceHandle* out) {
    *out = kNoDevice;
    // An empty name is reported as a missing device (-2) without touching the file system.
    if (!name || !*name) return RecordSystemError(ENOENT);
    int fd = -1;
    if (int err = OpenExclusive(DevicePath(name), &fd)) return RecordSystemError(err);
    // Keeps other non-root openers out; root is not stopped, flock covers that.
    ::ioctl(fd, TIOCEXCL);
    *out = fd;
    return 0;
}

StatusCode SerialClose(DeviceHandle h) {
    int fd = Fd(h);
    if (fd < 0) return RecordSystemError(EBADF);
    // The exclusive flag outlives our descriptor while another one is open.
    ::ioctl(fd, TIOCNXCL);
    // EINTR from close counts as success, and the descriptor is not closed a second time.
    if (::close(fd) != 0 && errno != EINTR) return RecordSystemError(errno);
    return 0;
}

StatusCode SerialGetLine(DeviceHandle h, LineSettings* line) {
    // Zeroing first leaves the bytes of raw past the termios in a known state.
    std::memset(line->raw, 0, sizeof line->raw);
    if (::tcgetattr(Fd(h), Tio(line)) != 0) return RecordSystemError(errno);
    return 0;
}

StatusCode SerialSetLine(DeviceHandle h, const LineSettings& line) {
    // TCSANOW applies the settings at once, without waiting for queued output to drain.
    if (::tcsetattr(Fd(h), TCSANOW, Tio(line)) != 0) return RecordSystemError(errno);
    return 0;
}

void LineMakeRaw8N1(LineSettings* line) {
    termios* t = Tio(line);
    ::cfmakeraw(t);
    t->c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
    t->c_cflag |= CS8 | CLOCAL | CREAD;
    t->c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    t->c_cc[VMIN] = 0;
    t->c_cc[VTIME] = 0;
}

StatusCode LineSetSpeed(LineSettings* line, uint32_t baud) {
    // Input and output get the same code. For example, 115200 finds {115200, B115200}, while 0 or
    // 7 matches no row and fails with EINVAL, mapped to kSystemErrorBase - EINVAL.
    for (const SpeedRow& row : kSpeeds) {
        if (row.baud == baud) {
            if (::cfsetispeed(Tio(line), row.code) != 0 || ::cfsetospeed(Tio(line), row.code) != 0)
                return RecordSystemError(errno);
            return 0;
        }
    }
    return RecordSystemError(EINVAL);
}

uint32_t LineSpeed(const LineSettings& line) {
    // Only the output speed is read; a code missing from kSpeeds gives 0.
    speed_t code = ::cfgetospeed(Tio(line));
    for (const SpeedRow& row : kSpeeds)
        if (row.code == code) return row.baud;
    return 0;
}

void SerialSetDtr(DeviceHandle h, bool on) { SetModemLine(h, TIOCM_DTR, on); }
void SerialSetRts(DeviceHandle h, bool on) { SetModemLine(h, TIOCM_RTS, on); }

// Returns 0 with *got > 0 as soon as one read yields data, which may be fewer than len bytes.
// Returns 0 with *got 0 once the deadline passes. Example: with firstByteMs 100 on a silent line,
// the first read gives 0, poll waits up to 100 ms and returns 0, and so does the call.
StatusCode SerialRead(DeviceHandle h, void* dst, uint32_t len, uint32_t* got, uint32_t firstByteMs) {
    *got = 0;
    int fd = Fd(h);
    if (fd < 0) return RecordSystemError(EBADF);
    if (len == 0) return 0;
    const uint64_t deadline = NowMs() + firstByteMs;
    bool hungUp = false;
    for (;;) {
        ssize_t n = ::read(fd, dst, len);
        if (n > 0) {
            *got = static_cast<uint32_t>(n);
            return 0;
        }
        // A raw tty answers an empty queue with 0 (or EAGAIN); only poll tells
        // a hang-up apart, after which every read returns 0 at once.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return RecordSystemError(errno);
        // A hang-up seen by poll is reported only after one more read comes back empty, so bytes
        // still queued at the hang-up are delivered first.
        if (hungUp) return RecordSystemError(EIO);
        uint64_t now = NowMs();
        if (now >= deadline) return 0;
        pollfd p{fd, POLLIN, 0};
        // Waits only for the time left; an EINTR from poll falls through and the loop reads again.
        int r = ::poll(&p, 1, static_cast<int>(deadline - now));
        if (r < 0 && errno != EINTR) return RecordSystemError(errno);
        if (r == 0) return 0;
        if (r > 0 && (p.revents & POLLNVAL)) return RecordSystemError(EBADF);
        // On POLLHUP or POLLERR the loop reads once more instead of failing; the flag then turns
        // the next empty read into EIO.
        if (r > 0 && (p.revents & (POLLHUP | POLLERR))) hungUp = true;
    }
}

StatusCode SerialWrite(DeviceHandle h, const void* data, uint32_t len, uint32_t* written) {
    *written = 0;
    int fd = Fd(h);
    if (fd < 0) return RecordSystemError(EBADF);
    // The budget is fixed at the start: 10 ms per byte plus 100 ms, so 64 bytes get 740 ms. When
    // it runs out the loop breaks, and the call still returns 0 with *written below len.
    const uint64_t deadline = NowMs() + 10ull * len + 100u;
    const auto* p = static_cast<const unsigned char*>(data);
    uint32_t done = 0;
    while (done < len) {
        ssize_t n = ::write(fd, p + done, len - done);
        if (n > 0) {
            done += static_cast<uint32_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            *written = done;
            return RecordSystemError(errno);
        }
        uint64_t now = NowMs();
        if (now >= deadline) break;
        pollfd pf{fd, POLLOUT, 0};
        int r = ::poll(&pf, 1, static_cast<int>(deadline - now));
        if (r < 0 && errno != EINTR) {
            *written = done;
            return RecordSystemError(errno);
        }
        // An error or hang-up fails the write only when the descriptor is not also writable.
        // POLLNVAL maps to EBADF and the others to EIO; *written reports the bytes already
        // accepted.
        if (r > 0 && (pf.revents & (POLLERR | POLLHUP | POLLNVAL)) && !(pf.revents & POLLOUT)) {
            *written = done;
            return RecordSystemError(pf.revents & POLLNVAL ? EBADF : EIO);
        }
    }
    *written = done;
    return 0;
}

StatusCode SerialPurgeInput(DeviceHandle h) {
    // TCIFLUSH drops received input only; pending output still goes out.
    if (::tcflush(Fd(h), TCIFLUSH) != 0) return RecordSystemError(errno);
    return 0;
}

// Holds the flock only for a moment, and close releases it. A device held by another opener
// (EWOULDBLOCK), busy or denied maps to ERR_IN_USE and still counts as present. A missing node
// (ENOENT, ENODEV, ENXIO) does not count.
bool ProbeDevice(const char* name) {
    if (!name || !*name) return false;
    int fd = -1;
    int err = OpenExclusive(DevicePath(name), &fd);
    if (fd >= 0) ::close(fd);
    return err == 0 || MapSystemError(err) == ERR_IN_USE;
}

}  // namespace plat
