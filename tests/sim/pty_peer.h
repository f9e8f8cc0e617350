// The far end of a pseudo-terminal: the program opens slavePath() through
// the real serial layer, the test (or a simulated instrument) talks through
// the master side.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace sim {

class PtyPeer {
public:
    PtyPeer();
    ~PtyPeer();
    PtyPeer(const PtyPeer&) = delete;
    PtyPeer& operator=(const PtyPeer&) = delete;

    bool ok() const { return master_ >= 0; }
    const std::string& slavePath() const { return slavePath_; }
    int masterFd() const { return master_; }

    // What the program wrote: waits up to timeoutMs for the first byte, then
    // collects until the line has been quiet for quietMs.
    std::string read(int timeoutMs, int quietMs = 20);
    // Collects until c was seen or timeoutMs passed (everything read so far).
    std::string readUntil(char c, int timeoutMs);
    // Drops whatever the program wrote and nobody read yet.
    void drain();

    // To the program; false when not everything could be written within a second.
    bool write(std::string_view bytes);
    // Starts writing the chunks in the background, each after its delay in ms
    // (counted from the previous chunk; the first from this call). A call
    // while chunks are still pending waits for those first.
    void writeChunks(const std::vector<std::pair<std::string, int>>& chunks);
    void waitChunks();

    // Bytes written to the program that it has not read yet (in the slave's
    // input queue); waitQueued returns once at least `bytes` are there.
    size_t queuedForProgram() const;
    bool waitQueued(size_t bytes, int timeoutMs);

    // The speed the program set (the master sees the slave's settings); 0 unknown.
    uint32_t slaveBaud() const;

    // Opens the slave and holds flock(LOCK_EX) on it, so the program's open gets -5.
    bool holdSlave();
    void releaseSlave();

private:
    int master_ = -1;
    int keepSlave_ = -1;  // keeps the master readable while the program has the slave closed
    int heldSlave_ = -1;
    std::string slavePath_;
    std::thread writer_;
    std::atomic<bool> stop_{false};
};

}  // namespace sim
