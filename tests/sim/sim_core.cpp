/*
 * Runs a simulated device behind a PtyPeer. One background thread polls the master for the
 * program's bytes, feeds them to the current FarEnd, ticks it every 10 ms and writes queued
 * replies once they fall due. All shared state sits under one recursive mutex, and FarEnd
 * callbacks run with it held, so they can call Link and, through it, Sim without deadlock;
 * changed_ wakes test threads waiting on commands, an empty queue or a cut. Replies carry the
 * device baud stamped at queue time and are delivered only while the program's termios rate
 * matches.
 */
#include "sim/sim_core.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace sim {
namespace {

// Upper bound on the poll timeout, and the interval between onTick calls.
constexpr int kTickMs = 10;

std::string Garble(std::string_view bytes) {
    std::string out(bytes.size(), '\0');
    // The output depends only on position and length, never on the input bytes, and every byte has
    // its high bit set.
    for (size_t i = 0; i < bytes.size(); ++i) out[i] = static_cast<char>(0x80 | ((0xA5 ^ (i * 37)) & 0x7F));
    return out;
}

}  // namespace

// --- Link ---

void Link::send(std::string_view bytes, int delayMs) { sim_.queueLocked(bytes, delayMs); }

// Link methods take no lock; they are reached from FarEnd callbacks, which Sim calls with mutex_
// held. Replies already queued keep the rate stamped on them.
void Link::setDeviceBaud(uint32_t baud) { sim_.deviceBaud_ = baud; }

uint32_t Link::deviceBaud() const { return sim_.deviceBaud_; }

uint32_t Link::programBaud() const { return sim_.programBaudLocked(); }

// Only records the successor; applyHandOverLocked swaps it in after the current callback returns.
void Link::handOver(std::shared_ptr<FarEnd> next) { sim_.next_ = std::move(next); }

void Link::cut() {
    // The run thread performs the teardown on its next pass.
    sim_.cutRequested_ = true;
    sim_.changed_.notify_all();
}

void Link::logCommand(std::string command) {
    sim_.commands_.push_back(std::move(command));
    sim_.changed_.notify_all();
}

int64_t Link::nowMs() const {
    // Milliseconds since the Sim was built, the time base DeviceClock counts on from.
    return std::chrono::duration_cast<std::chrono::milliseconds>(Sim::Clock::now() - sim_.start_).count();
}

// --- Sim ---

Sim::Sim(std::shared_ptr<FarEnd> farEnd, uint32_t deviceBaud)
    : peer_(std::make_unique<PtyPeer>()), link_(*this), farEnd_(std::move(farEnd)), deviceBaud_(deviceBaud) {
    // start_ is set before onAttach and before the thread, so nowMs() is valid inside onAttach.
    start_ = Clock::now();
    lastTick_ = start_;
    ok_ = peer_->ok();
    // Without a pty no far end is attached and no thread runs.
    if (!ok_) return;
    fd_ = peer_->masterFd();
    path_ = peer_->slavePath();
    {
        std::lock_guard<std::recursive_mutex> g(mutex_);
        if (farEnd_) farEnd_->onAttach(link_);
        applyHandOverLocked();
    }
    thread_ = std::thread([this] { run(); });
}

Sim::~Sim() {
    {
        std::lock_guard<std::recursive_mutex> g(mutex_);
        // run() checks stop_ at both of its lock points, so the join returns within about one
        // tick.
        stop_ = true;
    }
    if (thread_.joinable()) thread_.join();
}

uint32_t Sim::programBaudLocked() const { return peer_ ? peer_->slaveBaud() : 0; }

void Sim::queueLocked(std::string_view bytes, int delayMs) {
    // Negative delays count as 0, and no item falls due before the previous one, so replies keep
    // queue order: delays 50 then 10 both deliver at the 50 ms mark.
    auto due = Clock::now() + std::chrono::milliseconds(delayMs > 0 ? delayMs : 0);
    if (due < lastDue_) due = lastDue_;
    if (trickleMs_ > 0 && bytes.size() > 1) {
        // One reply, byte by byte: a lost reply still loses all of it.
        const bool lost = lose_ > 0;
        if (lost) --lose_;
        for (size_t i = 0; i < bytes.size(); ++i) {
            // Example: trickle 5 and a three-byte reply schedule bytes at due, due+5 and due+10;
            // lastDue_ ends at due+10.
            if (i > 0) due += std::chrono::milliseconds(trickleMs_);
            if (!lost) queue_.push_back(Pending{due, std::string(1, bytes[i]), deviceBaud_});
        }
        lastDue_ = due;
        return;
    }
    lastDue_ = due;
    queue_.push_back(Pending{due, std::string(bytes), deviceBaud_});
}

void Sim::deliverDueLocked() {
    auto now = Clock::now();
    while (!queue_.empty() && queue_.front().due <= now) {
        Pending item = std::move(queue_.front());
        queue_.pop_front();
        // Skipped items are still popped, so silence or a cut discards replies rather than
        // postponing them.
        if (silent_ || cut_ || !peer_) continue;
        if (lose_ > 0) {
            --lose_;
            continue;
        }
        // A reply stamped at a rate the program is not using is discarded, as a line at the wrong
        // speed would be.
        if (programBaudLocked() != item.baud) continue;
        std::string bytes = garbage_ ? Garble(item.bytes) : item.bytes;
        peer_->write(bytes);
        sent_ += bytes;
    }
    // Wakes flush() waiters once nothing is pending.
    if (queue_.empty()) changed_.notify_all();
}

void Sim::applyHandOverLocked() {
    // A far end may hand over again from its onAttach.
    for (int guard = 0; next_ && guard < 8; ++guard) {
        farEnd_ = std::move(next_);
        next_.reset();
        farEnd_->onAttach(link_);
    }
}

void Sim::run() {
    char buf[4096];
    for (;;) {
        int timeout = kTickMs;
        int fd = -1;
        {
            std::lock_guard<std::recursive_mutex> g(mutex_);
            if (stop_) return;
            // On a requested cut, teardown happens here on the run thread, the only thread that
            // polls fd_.
            if (cutRequested_ && !cut_) {
                peer_.reset();
                fd_ = -1;
                cut_ = true;
                queue_.clear();
                changed_.notify_all();
            }
            if (!queue_.empty()) {
                // The poll timeout shrinks to the next due reply or chatter, so delivery is not
                // late by up to a whole tick.
                auto left = std::chrono::duration_cast<std::chrono::milliseconds>(queue_.front().due - Clock::now());
                if (left.count() < timeout) timeout = left.count() > 0 ? static_cast<int>(left.count()) : 0;
            }
            if (chatterMs_ > 0 && !chatter_.empty()) {
                auto left = std::chrono::duration_cast<std::chrono::milliseconds>(nextChatter_ - Clock::now());
                if (left.count() < timeout) timeout = left.count() > 0 ? static_cast<int>(left.count()) : 0;
            }
            fd = fd_;  // replug() may change it
        }
        ssize_t n = 0;
        if (fd >= 0) {
            pollfd p{fd, POLLIN, 0};
            // Polling and reading happen without the lock, so test threads can inject and query
            // meanwhile.
            if (::poll(&p, 1, timeout) > 0 && (p.revents & POLLIN)) n = ::read(fd, buf, sizeof buf);
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(timeout));
        }

        std::lock_guard<std::recursive_mutex> g(mutex_);
        if (stop_) return;
        if (n > 0 && !cut_) {
            std::string_view bytes(buf, static_cast<size_t>(n));
            // Bytes sent at a rate the device is not running go to dropped_ and never reach the
            // far end.
            if (programBaudLocked() != deviceBaud_) {
                dropped_.append(bytes);
            } else {
                received_.append(bytes);
                if (farEnd_) farEnd_->onBytes(link_, bytes);
                applyHandOverLocked();
            }
            changed_.notify_all();
        }
        auto now = Clock::now();
        // onTick fires at most once per 10 ms, however often incoming bytes wake the loop.
        if (now - lastTick_ >= std::chrono::milliseconds(kTickMs)) {
            lastTick_ = now;
            if (farEnd_ && !cut_) farEnd_->onTick(link_);
            applyHandOverLocked();
        }
        deliverDueLocked();
        // Chatter is written directly, bypassing the queue, the lose_ count, garbling and the baud
        // check.
        if (chatterMs_ > 0 && !chatter_.empty() && now >= nextChatter_) {
            nextChatter_ = now + std::chrono::milliseconds(chatterMs_);
            if (!silent_ && !cut_ && peer_) {
                peer_->write(chatter_);
                sent_ += chatter_;
            }
        }
    }
}

void Sim::setFarEnd(std::shared_ptr<FarEnd> farEnd) {
    std::lock_guard<std::recursive_mutex> g(mutex_);
    next_ = std::move(farEnd);
    applyHandOverLocked();
}

std::shared_ptr<FarEnd> Sim::farEnd() const {
    std::lock_guard<std::recursive_mutex> g(mutex_);
    return farEnd_;
}

void Sim::setDeviceBaud(uint32_t baud) {
    std::lock_guard<std::recursive_mutex> g(mutex_);
    deviceBaud_ = baud;
}

uint32_t Sim::deviceBaud() const {
    std::lock_guard<std::recursive_mutex> g(mutex_);
    return deviceBaud_;
}

uint32_t Sim::programBaud() const {
    std::lock_guard<std::recursive_mutex> g(mutex_);
    return programBaudLocked();
}

void Sim::setSilent(bool on) {
    std::lock_guard<std::recursive_mutex> g(mutex_);
    silent_ = on;
}

void Sim::setGarbage(bool on) {
    std::lock_guard<std::recursive_mutex> g(mutex_);
    garbage_ = on;
}

void Sim::loseReplies(int n) {
    std::lock_guard<std::recursive_mutex> g(mutex_);
    lose_ = n > 0 ? n : 0;
}

void Sim::trickle(int byteEveryMs) {
    std::lock_guard<std::recursive_mutex> g(mutex_);
    trickleMs_ = byteEveryMs > 0 ? byteEveryMs : 0;
}

void Sim::chatter(std::string bytes, int everyMs) {
    std::lock_guard<std::recursive_mutex> g(mutex_);
    chatter_ = std::move(bytes);
    chatterMs_ = everyMs > 0 ? everyMs : 0;
    // The first chatter goes out on the run thread's next pass.
    nextChatter_ = Clock::now();
}

void Sim::cut() {
    std::unique_lock<std::recursive_mutex> g(mutex_);
    // Without a run thread the teardown happens here; otherwise run() does it while this waits up
    // to two seconds for cut_.
    if (!thread_.joinable()) {
        peer_.reset();
        fd_ = -1;
        cut_ = true;
        return;
    }
    cutRequested_ = true;
    changed_.wait_for(g, std::chrono::seconds(2), [this] { return cut_; });
}

bool Sim::replug() {
    std::lock_guard<std::recursive_mutex> g(mutex_);
    // Only a cut link can be replugged; the new pty has its own slave path, stored in path_.
    if (!cut_) return false;
    auto peer = std::make_unique<PtyPeer>();
    if (!peer->ok()) return false;
    peer_ = std::move(peer);
    fd_ = peer_->masterFd();
    path_ = peer_->slavePath();
    // Replies queued before the replug are discarded.
    queue_.clear();
    cutRequested_ = false;
    cut_ = false;
    return true;
}

bool Sim::isCut() const {
    std::lock_guard<std::recursive_mutex> g(mutex_);
    return cut_;
}

void Sim::inject(std::string_view bytes, int delayMs) {
    std::lock_guard<std::recursive_mutex> g(mutex_);
    queueLocked(bytes, delayMs);
}

bool Sim::flush(int timeoutMs) {
    std::unique_lock<std::recursive_mutex> g(mutex_);
    // True once the queue empties within timeoutMs; items skipped for silence, loss or baud count
    // as gone.
    return changed_.wait_for(g, std::chrono::milliseconds(timeoutMs), [this] { return queue_.empty(); });
}

std::vector<std::string> Sim::commands() const {
    std::lock_guard<std::recursive_mutex> g(mutex_);
    return commands_;
}

size_t Sim::count(std::string_view command) const {
    std::lock_guard<std::recursive_mutex> g(mutex_);
    size_t n = 0;
    for (const std::string& c : commands_)
        if (c == command) ++n;
    return n;
}

size_t Sim::countPrefix(std::string_view prefix) const {
    std::lock_guard<std::recursive_mutex> g(mutex_);
    size_t n = 0;
    // An empty prefix counts every command.
    for (const std::string& c : commands_)
        if (std::string_view(c).substr(0, prefix.size()) == prefix) ++n;
    return n;
}

void Sim::clearLog() {
    std::lock_guard<std::recursive_mutex> g(mutex_);
    commands_.clear();
    received_.clear();
    dropped_.clear();
    sent_.clear();
}

bool Sim::waitForCommands(size_t n, int timeoutMs) const {
    std::unique_lock<std::recursive_mutex> g(mutex_);
    // commands_ grows through logCommand, which notifies changed_ and so wakes this wait.
    return changed_.wait_for(g, std::chrono::milliseconds(timeoutMs), [&] { return commands_.size() >= n; });
}

std::string Sim::received() const {
    std::lock_guard<std::recursive_mutex> g(mutex_);
    return received_;
}

std::string Sim::dropped() const {
    std::lock_guard<std::recursive_mutex> g(mutex_);
    return dropped_;
}

std::string Sim::sent() const {
    std::lock_guard<std::recursive_mutex> g(mutex_);
    return sent_;
}

}  // namespace sim
