// The instrument's bootstrap loader as a far end, with a minimal firmware
// in front of it that answers "boot <guard>\r" at 9600.
//
//   auto loader = std::make_shared<sim::LoaderFarEnd>(sim::LoaderConfig{});  // firmware running
//   sim::Sim s(loader, 9600);
//   BSLConnect(&host, s.path().c_str(), 57600, 1, 3);                          // the real host
//   s.locked([&] { EXPECT_EQ(loader->frames('W'), 470u); });
//
// Behind a TextInstrument: AttachLoader(inst, loader) answers "boot*" there
// and hands over; after 'V' the loader hands back with the instrument's
// version set to config.versionAfterUpload.
//
// - Firmware: "boot <guard>\r" at 9600 gets "\r\nOK\r\n>" and the loader
//   waits at config.loaderBaud (bytes at any other speed are dropped by the
//   core). A wrong guard, or bootRefused, gets "ERROR"; noLoader gets
//   "VornBSL MISSING".
// - Waiting: CR is answered "$\r", "P" with "#\r" (then connected).
// - Connected: a bare CR is answered "?\r", "P" with "#\r"; frames are
//   letter, payload, ".", four checksum digits, CR. A frame with a wrong
//   letter, payload, separator or checksum gets "-\r". Replies: "+\r",
//   "+<version>+\r" for 'g', and '+' alone for 'V' (its own wait character).
// - Flash: 1 MiB, starts as "old firmware" (not erased). 'X' erases the
//   512-byte segment that holds the address (infoSegment bytes inside the
//   information memory 0x1000-0x10FF) and is refused inside 0xFA00-0xFFFF;
//   'W' refuses to change a byte that is not erased (rewriting the same value
//   is fine, and an 0xFF byte programs nothing, as on the chip). The flash
//   writes words: a 'W' block at an odd address goes to the even address
//   below it, every byte one address lower, and is noted in oddBlocks.
//   0xFA00-0xFFFF is the loader's own: blank and writable without an erase
//   (a simulator assumption).
// - 'V' stores the vectors at 0xFFE0 and restarts the firmware at 9600 after
//   restartDelayMs, reporting versionAfterUpload.
// - Faults (per letter and occurrence, counted from 1): refuse one frame
//   ("-\r", not executed), lose one reply (executed, no answer), silence from
//   a frame on (nothing executed or answered); refuse and lose take `count`
//   frames from the nth on; error answers "ERROR\r" in place of the
//   frame's reply (not executed); cutAt cuts the link (Link::cut) when
//   that frame arrives, unanswered. A cut link is the core's Sim::cut(); silentFrom
//   plus a cut from the test makes it land on a frame. clearFaults() is the
//   power cycle that ends them: the loader answers again in the state it was
//   in, its flash as it was left.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "sim/sim_core.h"

namespace sim {

class TextInstrument;

enum class LoaderState { Firmware, Waiting, Connected };

struct FrameFault {
    char letter = 0;  // 0: any letter
    int nth = 0;      // 0: off
    int count = 1;    // frames hit from the nth on (a refusal that persists)
};

struct LoaderConfig {
    LoaderState start = LoaderState::Firmware;
    std::string guard = "KRVQ";  // the host's built-in default
    bool bootRefused = false;    // firmware answers "ERROR"
    bool noLoader = false;       // firmware answers "VornBSL MISSING"
    std::string bootReply;       // non-empty: sent instead of "OK" (the loader still starts)
    uint32_t loaderBaud = 57600;
    bool address20 = true;  // '@' and 'X' carry five digits
    uint32_t loaderVersion = 14;
    uint32_t infoSegment = 64;
    int replyDelayMs = 0;
    int restartDelayMs = 100;
    std::string versionAfterUpload = "OS4 2.02";
    FrameFault refuse;
    FrameFault lose;
    FrameFault silentFrom;
    FrameFault error;  // answered "ERROR\r", not executed
    FrameFault cutAt;  // the link is cut when this frame arrives
};

class LoaderFarEnd : public FarEnd {
public:
    explicit LoaderFarEnd(LoaderConfig config = {});

    void onAttach(Link& link) override;
    void onBytes(Link& link, std::string_view bytes) override;
    void onTick(Link& link) override;

    // Called at the restart after 'V' (on the sim thread). Unset: the far end
    // goes back to its own firmware state.
    std::function<void(Link&, const std::string& version)> onRestart;

    LoaderConfig config;
    LoaderState state;
    std::vector<uint8_t> flash;         // the whole 20-bit address space
    std::vector<uint8_t> written;       // 1 where 'W' or 'V' wrote
    std::set<uint32_t> erasedSegments;  // start addresses of erased segments
    std::vector<uint32_t> oddBlocks;    // the addresses of 'W' blocks that began on an odd address
    std::string runningVersion;         // what the firmware reports after a restart
    int restarts = 0;
    size_t frameBytes = 0;  // bytes of all frames received

    // Ends every frame fault, a silence from silentFrom included.
    void clearFaults();

    size_t frames(char letter = 0) const;      // well-formed frames received
    size_t badFrames() const { return bad_; }  // answered "-\r" for a bad frame

    static bool InLoaderWindow(uint32_t address) { return address >= 0xFA00 && address <= 0xFFFF; }
    static uint32_t Checksum(std::string_view letterAndPayload);

private:
    void firmwareBytes(Link& link, std::string_view bytes);
    void loaderLine(Link& link, const std::string& line);
    void frame(Link& link, const std::string& line);
    bool hits(const FrameFault& fault, char letter) const;
    bool execute(Link& link, char letter, std::string_view payload, std::string* reply);
    void reply(Link& link, const std::string& bytes);

    std::string line_;
    uint32_t address_ = 0;
    size_t counts_[128] = {};
    size_t total_ = 0;
    size_t bad_ = 0;
    int64_t restartAt_ = -1;
    bool silenced_ = false;
};

// Puts the loader behind a text instrument: "boot*" there is answered by the
// loader's firmware rules and hands over; the restart after 'V' hands back
// with profile.version = versionAfterUpload.
void AttachLoader(const std::shared_ptr<TextInstrument>& instrument, const std::shared_ptr<LoaderFarEnd>& loader);

}  // namespace sim
