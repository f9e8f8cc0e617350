/*
 * Owns one pseudo-terminal pair for tests. The constructor opens the master, makes the slave raw
 * and keeps its own descriptor on the slave. Every read and write goes through the nonblocking
 * master with poll-based timeouts. ReadSome is the single read step, and read, readUntil and drain
 * differ only in how long they wait between calls. writeChunks runs a background writer that
 * shares stop_ with the destructor, and the writer is joined before a new schedule starts.
 */
#include "sim/pty_peer.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

namespace sim {
namespace {

using Clock = std::chrono::steady_clock;

// Clamps a passed deadline to 0, so callers use the result directly as a poll or sleep timeout and
// treat 0 as expired.
int MsLeft(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Reads what is there; false when nothing came within waitMs.
bool ReadSome(int fd, std::string* out, int waitMs) {
    pollfd p{fd, POLLIN, 0};
    int r = ::poll(&p, 1, waitMs);
    // A timeout, a poll error and a wake without readable data all count as nothing arrived.
    if (r <= 0 || !(p.revents & POLLIN)) return false;
    char buf[4096];
    ssize_t n = ::read(fd, buf, sizeof buf);
    // End of data or a read error on the nonblocking master is also reported as nothing read.
    if (n <= 0) return false;
    out->append(buf, static_cast<size_t>(n));
    return true;
}

// Maps a termios speed constant back to its rate by linear search; a constant not in the table
// yields 0, which slaveBaud passes on as unknown.
uint32_t SpeedOf(speed_t code) {
    struct Row {
        speed_t code;
        uint32_t baud;
    };
    static const Row rows[] = {
        {B50, 50},       {B75, 75},         {B110, 110},       {B134, 134},       {B150, 150},
        {B200, 200},     {B300, 300},       {B600, 600},       {B1200, 1200},     {B1800, 1800},
        {B2400, 2400},   {B4800, 4800},     {B9600, 9600},     {B19200, 19200},   {B38400, 38400},
        {B57600, 57600}, {B115200, 115200}, {B230400, 230400}, {B460800, 460800}, {B921600, 921600},
    };
    for (const Row& r : rows)
        if (r.code == code) return r.baud;
    return 0;
}

}  // namespace

PtyPeer::PtyPeer() {
    // O_NOCTTY keeps the test process from acquiring the pty as its controlling terminal.
    int m = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m < 0) return;
    char name[128] = {};
    // On any setup failure master_ stays -1, which ok() reports.
    if (::grantpt(m) != 0 || ::unlockpt(m) != 0 || ::ptsname_r(m, name, sizeof name) != 0) {
        ::close(m);
        return;
    }
    int s = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (s < 0) {
        ::close(m);
        return;
    }
    // Raw from the start, so nothing written before the program opens is echoed
    // back or cooked; the speed stays at the pty's default (not 9600).
    termios t{};
    if (::tcgetattr(s, &t) == 0) {
        speed_t speed = ::cfgetospeed(&t);
        ::cfmakeraw(&t);
        ::cfsetispeed(&t, speed);
        ::cfsetospeed(&t, speed);
        ::tcsetattr(s, TCSANOW, &t);
    }
    ::fcntl(m, F_SETFL, ::fcntl(m, F_GETFL) | O_NONBLOCK);
    master_ = m;
    keepSlave_ = s;
    slavePath_ = name;
}

PtyPeer::~PtyPeer() {
    // stop_ is set before joining, so a writer sleeping toward its next chunk returns within about
    // 10 ms instead of finishing its schedule.
    stop_ = true;
    waitChunks();
    releaseSlave();
    // Descriptors close only after the writer is joined, because the writer thread writes to
    // master_.
    if (keepSlave_ >= 0) ::close(keepSlave_);
    if (master_ >= 0) ::close(master_);
}

std::string PtyPeer::read(int timeoutMs, int quietMs) {
    std::string out;
    if (master_ < 0) return out;
    // The first wait uses the full timeout; each later poll waits only quietMs. Example: timeoutMs
    // 500, bytes at 0 and 15 ms, then silence: returns after about 35 ms.
    if (!ReadSome(master_, &out, timeoutMs)) return out;
    while (ReadSome(master_, &out, quietMs)) {
    }
    return out;
}

std::string PtyPeer::readUntil(char c, int timeoutMs) {
    std::string out;
    if (master_ < 0) return out;
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    // The whole accumulated string is searched each pass, so c may arrive mid-chunk; bytes after c
    // in the same read are returned too.
    while (out.find(c) == std::string::npos) {
        int left = MsLeft(deadline);
        if (left == 0) break;
        ReadSome(master_, &out, left);
    }
    return out;
}

// Polls with zero timeout, so it stops as soon as the master has nothing buffered at that instant.
void PtyPeer::drain() {
    std::string sink;
    while (master_ >= 0 && ReadSome(master_, &sink, 0)) sink.clear();
}

bool PtyPeer::write(std::string_view bytes) {
    if (master_ < 0) return false;
    // One second covers the whole buffer; partial writes advance done, and EAGAIN waits for
    // POLLOUT in slices of at most 10 ms.
    auto deadline = Clock::now() + std::chrono::seconds(1);
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;
        int left = MsLeft(deadline);
        if (left == 0) return false;
        pollfd p{master_, POLLOUT, 0};
        ::poll(&p, 1, left < 10 ? left : 10);
    }
    return true;
}

void PtyPeer::writeChunks(const std::vector<std::pair<std::string, int>>& chunks) {
    // Joining first keeps a joinable writer_ from being reassigned, which would terminate the
    // process; stop_ is reset so an earlier stop does not end the new schedule at once.
    waitChunks();
    stop_ = false;
    // chunks is captured by value, so the caller's vector may go away once this returns.
    writer_ = std::thread([this, chunks] {
        auto at = Clock::now();
        for (const auto& [bytes, delayMs] : chunks) {
            // Delays accumulate from one start time, so write durations do not shift later chunks:
            // delays 100 and 50 put writes at 100 and 150 ms.
            at += std::chrono::milliseconds(delayMs);
            // Sleep in small steps so the destructor never waits out a long delay.
            while (!stop_ && Clock::now() < at) {
                int left = MsLeft(at);
                // Sleeps at most 10 ms and at least 1 ms, so a remaining time of 0 does not spin.
                std::this_thread::sleep_for(std::chrono::milliseconds(left < 10 ? (left ? left : 1) : 10));
            }
            if (stop_) return;
            write(bytes);
        }
    });
}

void PtyPeer::waitChunks() {
    if (writer_.joinable()) writer_.join();
}

size_t PtyPeer::queuedForProgram() const {
    int n = 0;
    // FIONREAD on the slave counts bytes written on the master that no slave reader has taken yet;
    // a failure reads as 0.
    if (keepSlave_ < 0 || ::ioctl(keepSlave_, FIONREAD, &n) != 0 || n < 0) return 0;
    return static_cast<size_t>(n);
}

bool PtyPeer::waitQueued(size_t bytes, int timeoutMs) {
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (queuedForProgram() < bytes) {
        if (MsLeft(deadline) == 0) return false;
        // Checks every millisecond; returns true at once when enough is already queued, even with
        // timeoutMs 0.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

uint32_t PtyPeer::slaveBaud() const {
    termios t{};
    // Returns 0 when no master is open, when tcgetattr fails, or for a rate SpeedOf does not list.
    if (master_ < 0 || ::tcgetattr(master_, &t) != 0) return 0;
    return SpeedOf(::cfgetospeed(&t));
}

bool PtyPeer::holdSlave() {
    // A second call keeps the existing lock and succeeds.
    if (heldSlave_ >= 0) return true;
    int fd = ::open(slavePath_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    // LOCK_NB fails at once instead of blocking when another descriptor already holds the lock.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    heldSlave_ = fd;
    return true;
}

void PtyPeer::releaseSlave() {
    if (heldSlave_ >= 0) {
        ::close(heldSlave_);
        // Resetting to -1 lets holdSlave take the lock again later.
        heldSlave_ = -1;
    }
}

}  // namespace sim
