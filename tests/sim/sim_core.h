// The simulator core: one pseudo-terminal, a background thread that reads
// what the program writes and hands it to a pluggable far end, and the
// switches every far end shares (speed, silence, garbage, lost replies, a
// cut link), plus a log of what was received that tests assert on.
//
// Usage
//   class Echoer : public sim::FarEnd {
//       void onBytes(sim::Link& link, std::string_view bytes) override {
//           link.logCommand(std::string(bytes));
//           link.send("\r\nOK\r\n>", 20);            // after 20 ms
//       }
//   };
//   sim::Sim s(std::make_shared<Echoer>());         // device at 9600 baud
//   VSOpen(&rec, s.path().c_str(), 9600);           // the real serial layer
//   ...
//   EXPECT_EQ(s.count("get -ver"), 1u);
//
// - Far-end callbacks run on the sim thread with the sim's lock held; they
//   talk back only through the Link they are given. Tests reach far-end state
//   with s.locked([&] { ... }) (never keep references out of it).
// - Speed: bytes that arrive while the speed the program set on the slave
//   differs from the simulated device's speed are dropped (see dropped()),
//   and a reply queued at one device speed is dropped when the program's
//   speed differs at the moment it goes out. Far ends change the device's
//   speed with link.setDeviceBaud() (a reply sent before the change still
//   goes out at the old speed).
// - Hand-over: link.handOver(next) replaces the far end once the current
//   callback returns (instrument -> its bootstrap loader after "boot", relay
//   -> sensor); next->onAttach() runs then. s.setFarEnd() does it from a test.
// - Faults, for every far end: setSilent (nothing goes out), setGarbage
//   (every reply replaced by bytes of the same length that hold no CR, LF or
//   '>'), loseReplies(n) (the next n replies vanish; one send() is one reply),
//   trickle(ms) (replies go out one byte every ms milliseconds: a slow or
//   stalling peer), chatter(bytes, ms) (the line carries `bytes` every ms
//   milliseconds whatever the program sends: noise, a babbling device),
//   cut() (the peer goes away, as an unplugged adapter: the pty master is
//   closed, so reads and writes on the program's side fail); replug() after a
//   cut plugs the same far end, in the state it was left, into a new pty
//   (a new path()).
// - onTick() runs about every 10 ms, for far ends with time-outs of their own.
// - flush() and waitForCommands() block: never call them inside locked().
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "sim/pty_peer.h"

namespace sim {

class FarEnd;
class Sim;

class Link {
public:
    // Queues a reply `delayMs` from now; replies keep their order.
    void send(std::string_view bytes, int delayMs = 0);
    void setDeviceBaud(uint32_t baud);
    uint32_t deviceBaud() const;
    // The speed the program set on the slave (0 unknown).
    uint32_t programBaud() const;
    void handOver(std::shared_ptr<FarEnd> next);
    // Cuts the link from the far end's side, as Sim::cut() does, at once.
    void cut();
    // Records one command for the tests (commands(), count()).
    void logCommand(std::string command);
    // Milliseconds since the sim started.
    int64_t nowMs() const;

private:
    friend class Sim;
    explicit Link(Sim& s) : sim_(s) {}
    Sim& sim_;
};

class FarEnd {
public:
    virtual ~FarEnd() = default;
    virtual void onAttach(Link&) {}
    virtual void onBytes(Link& link, std::string_view bytes) = 0;
    virtual void onTick(Link&) {}
};

class Sim {
public:
    explicit Sim(std::shared_ptr<FarEnd> farEnd, uint32_t deviceBaud = 9600);
    ~Sim();
    Sim(const Sim&) = delete;
    Sim& operator=(const Sim&) = delete;

    bool ok() const { return ok_; }
    // The slave's path for VSOpen (stays valid text after cut()).
    const std::string& path() const { return path_; }

    void setFarEnd(std::shared_ptr<FarEnd> farEnd);
    std::shared_ptr<FarEnd> farEnd() const;
    template <class T>
    std::shared_ptr<T> farEndAs() const {
        return std::dynamic_pointer_cast<T>(farEnd());
    }

    // Runs f with the sim's lock held: the only way tests touch far-end state.
    template <class F>
    auto locked(F&& f) const -> decltype(f()) {
        std::lock_guard<std::recursive_mutex> g(mutex_);
        return f();
    }

    void setDeviceBaud(uint32_t baud);
    uint32_t deviceBaud() const;
    uint32_t programBaud() const;

    void setSilent(bool on);
    void setGarbage(bool on);
    void loseReplies(int n);
    void trickle(int byteEveryMs);                 // 0: replies go out whole
    void chatter(std::string bytes, int everyMs);  // empty bytes or 0: quiet
    void cut();
    bool isCut() const;
    // After cut(): a new pty for the same far end; false when none could be
    // had (or nothing was cut). path() names the new slave afterwards.
    bool replug();

    // Bytes to the program without a command (same rules as a reply).
    void inject(std::string_view bytes, int delayMs = 0);
    // Waits until every queued reply has gone out (or been dropped).
    bool flush(int timeoutMs = 2000);

    std::vector<std::string> commands() const;
    size_t count(std::string_view command) const;
    size_t countPrefix(std::string_view prefix) const;
    void clearLog();
    // Waits until at least n commands were logged.
    bool waitForCommands(size_t n, int timeoutMs) const;
    // Every byte handed to a far end / dropped for a speed mismatch.
    std::string received() const;
    std::string dropped() const;
    // Replies actually written to the program, in order.
    std::string sent() const;

private:
    friend class Link;
    using Clock = std::chrono::steady_clock;
    struct Pending {
        Clock::time_point due;
        std::string bytes;
        uint32_t baud;
    };

    void run();
    void queueLocked(std::string_view bytes, int delayMs);
    void deliverDueLocked();
    void applyHandOverLocked();
    uint32_t programBaudLocked() const;

    mutable std::recursive_mutex mutex_;
    mutable std::condition_variable_any changed_;
    std::unique_ptr<PtyPeer> peer_;
    int fd_ = -1;
    std::string path_;
    bool ok_ = false;
    Link link_;
    std::shared_ptr<FarEnd> farEnd_;
    std::shared_ptr<FarEnd> next_;
    uint32_t deviceBaud_ = 9600;
    bool silent_ = false;
    bool garbage_ = false;
    int lose_ = 0;
    int trickleMs_ = 0;
    std::string chatter_;
    int chatterMs_ = 0;
    Clock::time_point nextChatter_{};
    bool cutRequested_ = false;
    bool cut_ = false;
    bool stop_ = false;
    std::deque<Pending> queue_;
    Clock::time_point lastDue_{};
    Clock::time_point start_;
    Clock::time_point lastTick_{};
    std::vector<std::string> commands_;
    std::string received_;
    std::string dropped_;
    std::string sent_;
    std::thread thread_;
};

}  // namespace sim
