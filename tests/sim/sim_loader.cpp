/*
 * Simulates the instrument's firmware and its bootstrap loader on one link as a three-state
 * machine. In Firmware, CR-terminated commands are read and a correct boot guard moves to Waiting;
 * Waiting and Connected read loader frames; a 'V' frame schedules onTick to restart into Firmware.
 * Each frame is checked for form and checksum, counted per letter, passed through the configured
 * faults and then executed against a flash image that has a parallel written map. AttachLoader
 * lets a TextInstrument answer the boot command and hand the link to the loader, and onRestart
 * hands it back.
 */
#include "sim/sim_loader.h"

#include "sim/sim_instrument.h"

namespace sim {
namespace {

// Covers the whole 20-bit address space, so any five-digit address below 0x100000 indexes flash
// directly.
constexpr size_t kFlashSize = 0x100000;
constexpr size_t kMaxLine = 1024;  // longer than any frame the host builds
constexpr uint8_t kOldFirmware = 0x3C;

// Either case of hex digit is accepted; an empty view sets *value to 0 yet returns false, and more
// than eight digits shift the high ones out.
bool ParseHex(std::string_view digits, uint32_t* value) {
    uint32_t v = 0;
    for (char c : digits) {
        uint32_t d;
        if (c >= '0' && c <= '9') {
            d = uint32_t(c - '0');
        } else if (c >= 'A' && c <= 'F') {
            d = uint32_t(c - 'A' + 10);
        } else if (c >= 'a' && c <= 'f') {
            d = uint32_t(c - 'a' + 10);
        } else {
            return false;
        }
        v = (v << 4) | d;
    }
    *value = v;
    return !digits.empty();
}

// Frames need uppercase checksum digits, so "1a2b" fails here even though ParseHex would read it;
// an empty view passes.
bool IsUpperHex(std::string_view digits) {
    for (char c : digits)
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
    return true;
}

}  // namespace

LoaderFarEnd::LoaderFarEnd(LoaderConfig c)
    : config(std::move(c)), state(config.start), flash(kFlashSize, kOldFirmware), written(kFlashSize, 0) {
    // The loader window starts blank so that 'W' and 'V' can write it without an erase.
    for (uint32_t a = 0xFA00; a <= 0xFFFF; ++a) flash[a] = 0xFF;
}

uint32_t LoaderFarEnd::Checksum(std::string_view letterAndPayload) {
    // Each char is added as a signed value, so bytes above 0x7F subtract. Example: "g" gives 46 +
    // 103 = 149, sent as "g.0095"; the modulo keeps the sum within four hex digits.
    uint32_t sum = 46;
    for (char c : letterAndPayload) sum += uint32_t(int32_t(static_cast<signed char>(c)));
    return sum % 65535u;
}

size_t LoaderFarEnd::frames(char letter) const {
    if (letter == 0) return total_;
    // Letters are masked to 7 bits for the 128 counters, so a byte above 0x7F shares a counter
    // with its low 7 bits; letter 0 returns the total.
    return counts_[static_cast<unsigned char>(letter) & 0x7F];
}

void LoaderFarEnd::onAttach(Link& link) {
    // The device speed follows the state at attach: 9600 in Firmware, loaderBaud when the loader
    // is already waiting or connected.
    link.setDeviceBaud(state == LoaderState::Firmware ? 9600 : config.loaderBaud);
}

void LoaderFarEnd::reply(Link& link, const std::string& bytes) {
    // Once a silentFrom fault has fired, every loader reply is dropped until clearFaults.
    if (!silenced_) link.send(bytes, config.replyDelayMs);
}

void LoaderFarEnd::onBytes(Link& link, std::string_view bytes) {
    if (state == LoaderState::Firmware) {
        firmwareBytes(link, bytes);
        return;
    }
    for (char c : bytes) {
        if (state == LoaderState::Firmware) return;  // restarted in the middle
        // "P" counts only at the start of a line, in Waiting and Connected alike; inside a frame
        // it is an ordinary payload character.
        if (c == 'P' && line_.empty()) {
            // "P" is sent alone, without a CR.
            link.logCommand("P");
            state = LoaderState::Connected;
            reply(link, "#\r");
            continue;
        }
        // CR ends the line in every loader state; in Waiting nothing else is buffered, so the line
        // reaches loaderLine empty.
        if (c == '\r') {
            std::string line;
            line.swap(line_);
            loaderLine(link, line);
            continue;
        }
        if (state == LoaderState::Waiting) continue;  // only CR and "P" mean something
        // Each time the buffer reaches kMaxLine it is answered "-\r", counted bad and restarted
        // with the current character.
        if (line_.size() >= kMaxLine) {
            line_.clear();
            ++bad_;
            reply(link, "-\r");
        }
        line_ += c;
    }
}

void LoaderFarEnd::firmwareBytes(Link& link, std::string_view bytes) {
    for (char c : bytes) {
        // LF is ignored, and characters past kMaxLine are dropped, which cuts the command short
        // rather than rejecting it.
        if (c == '\n') continue;
        if (c != '\r') {
            if (line_.size() < kMaxLine) line_ += c;
            continue;
        }
        std::string command;
        command.swap(line_);
        // A bare CR gets no answer and is not logged.
        if (command.empty()) continue;
        link.logCommand(command);
        if (command == "get -ver") {
            // runningVersion starts empty and is set at each restart, so before the first restart
            // get -ver goes unanswered.
            if (!runningVersion.empty()) link.send("\r\n" + runningVersion + "\r\n>", config.replyDelayMs);
            continue;
        }
        // Any other command that does not start with "boot" is ignored without an answer.
        if (command.rfind("boot", 0) != 0) continue;
        if (config.noLoader) {
            link.send("\r\nVornBSL MISSING\r\n>", config.replyDelayMs);
        } else if (config.bootRefused || command != "boot " + config.guard) {
            link.send("\r\nERROR\r\n>", config.replyDelayMs);
        } else {
            // The answer still goes out at 9600; the loader then runs at its own rate.
            link.send(config.bootReply.empty() ? std::string("\r\nOK\r\n>") : config.bootReply, config.replyDelayMs);
            state = LoaderState::Waiting;
            link.setDeviceBaud(config.loaderBaud);
        }
    }
}

void LoaderFarEnd::loaderLine(Link& link, const std::string& line) {
    if (line.empty()) {
        link.logCommand("\r");
        // A bare CR is answered "$\r" while waiting and "?\r" once connected.
        reply(link, state == LoaderState::Waiting ? "$\r" : "?\r");
        return;
    }
    frame(link, line);
}

bool LoaderFarEnd::hits(const FrameFault& fault, char letter) const {
    // A non-positive nth disables the fault, and a fault tied to a letter ignores frames with
    // other letters.
    if (fault.nth <= 0 || (fault.letter != 0 && fault.letter != letter)) return false;
    const size_t n = frames(fault.letter);
    const size_t first = size_t(fault.nth);
    // The counter already includes the current frame. Example: nth 3 and count 2 on 'W' hits the
    // third and fourth 'W' frames (n=3 gives 0<2, n=4 gives 1<2, n=5 gives 2, which is not below
    // 2); a count below 1 acts as 1.
    return n >= first && n - first < size_t(fault.count > 1 ? fault.count : 1);
}

void LoaderFarEnd::clearFaults() {
    config.refuse = {};
    config.lose = {};
    config.silentFrom = {};
    config.error = {};
    config.cutAt = {};
    silenced_ = false;
    // Dropping the half-read line lets the next byte start a fresh frame.
    line_.clear();
}

void LoaderFarEnd::frame(Link& link, const std::string& line) {
    link.logCommand(line);
    const size_t n = line.size();
    // The shortest frame is a letter, '.', and four uppercase digits, such as "g.0095"; the '.'
    // must sit exactly five characters from the end.
    if (n < 6 || line[n - 5] != '.' || !IsUpperHex(std::string_view(line).substr(n - 4))) {
        ++bad_;
        reply(link, "-\r");
        return;
    }
    uint32_t sent = 0;
    ParseHex(std::string_view(line).substr(n - 4), &sent);
    // The checksum covers the letter and payload but not the '.'; a mismatch is counted bad and
    // never reaches the frame counters or the faults.
    if (sent != Checksum(std::string_view(line).substr(0, n - 5))) {
        ++bad_;
        reply(link, "-\r");
        return;
    }
    const char letter = line[0];
    // Counters advance before any fault check, so hits() sees this frame's own occurrence number.
    ++total_;
    ++counts_[static_cast<unsigned char>(letter) & 0x7F];
    // The +1 counts the terminating CR that was stripped from line.
    frameBytes += n + 1;

    // Faults are checked in the order cut, silence, refuse, error, lose, and only a lost reply
    // lets the frame execute; a cut fires even while silenced.
    if (hits(config.cutAt, letter)) {
        link.cut();
        return;
    }
    if (silenced_ || hits(config.silentFrom, letter)) {
        silenced_ = true;  // the loader hangs: nothing is executed or answered any more
        return;
    }
    if (hits(config.refuse, letter)) {
        reply(link, "-\r");
        return;
    }
    if (hits(config.error, letter)) {
        reply(link, "ERROR\r");
        return;
    }
    std::string answer;
    // The payload is everything between the letter and the '.'; a frame that execute cannot handle
    // is counted bad and answered "-\r", which lose can still swallow.
    if (!execute(link, letter, std::string_view(line).substr(1, n - 6), &answer)) {
        ++bad_;
        answer = "-\r";
    }
    if (hits(config.lose, letter)) return;
    reply(link, answer);
}

bool LoaderFarEnd::execute(Link& link, char letter, std::string_view payload, std::string* answer) {
    // With address20 off, '@' and 'X' take four digits and can only reach the first 64 KiB.
    const size_t addressDigits = config.address20 ? 5 : 4;
    *answer = "+\r";
    switch (letter) {
        case 'g':
            if (!payload.empty()) return false;
            *answer = "+" + std::to_string(config.loaderVersion) + "+\r";
            return true;
        case '@': {
            uint32_t a = 0;
            if (payload.size() != addressDigits || !ParseHex(payload, &a)) return false;
            // '@' only moves the write pointer; 'W' checks its block's end against the flash size.
            address_ = a;
            return true;
        }
        case 'X': {
            uint32_t a = 0;
            if (payload.size() != addressDigits || !ParseHex(payload, &a) || a >= kFlashSize) return false;
            // The loader window cannot be erased and keeps whatever was written to it.
            if (InLoaderWindow(a)) return false;
            uint32_t size = 512;
            // Inside 0x1000-0x10FF the segment is infoSegment bytes, and the masking needs it to
            // be a power of two. Example: 0x1047 with 64 gives base 0x1040, and 0x2345 with 512
            // gives 0x2200.
            if (a >= 0x1000 && a < 0x1100) size = config.infoSegment;
            const uint32_t base = a & ~(size - 1);
            for (uint32_t i = base; i < base + size; ++i) {
                flash[i] = 0xFF;
                written[i] = 0;
            }
            erasedSegments.insert(base);
            return true;
        }
        case 'W': {
            // A payload holds 1 to 128 four-digit words (at most 512 characters), which is at most
            // 256 bytes per frame.
            if (payload.empty() || payload.size() > 512 || payload.size() % 4 != 0) return false;
            const size_t words = payload.size() / 4;
            std::vector<uint8_t> bytes(words * 2);
            for (size_t w = 0; w < words; ++w) {
                uint32_t word = 0;
                if (!ParseHex(payload.substr(w * 4, 4), &word)) return false;
                // Example: the word "12AB" stores 0xAB at the lower address and 0x12 above it.
                bytes[w * 2] = uint8_t(word & 0xFF);  // high byte first on the wire
                bytes[w * 2 + 1] = uint8_t(word >> 8);
            }
            // The flash writes words: address bit 0 is not looked at.
            if (address_ % 2 != 0) oddBlocks.push_back(address_);
            const uint32_t base = address_ & ~1u;
            if (size_t(base) + bytes.size() > kFlashSize) return false;
            // Every byte is checked before any is written, so a refused block leaves flash
            // untouched.
            for (size_t i = 0; i < bytes.size(); ++i) {
                const uint32_t a = base + uint32_t(i);
                // 0xFF programs nothing; any other byte needs an erased one.
                if (!InLoaderWindow(a) && bytes[i] != 0xFF && flash[a] != 0xFF && flash[a] != bytes[i]) return false;
            }
            for (size_t i = 0; i < bytes.size(); ++i) {
                // Writing 0xFF over a programmed byte leaves the byte as it is and does not mark
                // it written.
                if (bytes[i] == 0xFF && flash[base + i] != 0xFF) continue;
                flash[base + i] = bytes[i];
                written[base + i] = 1;
            }
            // The pointer moves past the block from the even base, so consecutive 'W' frames fill
            // contiguous memory without a new '@'.
            address_ = base + uint32_t(bytes.size());
            return true;
        }
        case 'V': {
            // The payload is exactly 16 words, the vectors from 0xFFE0 to 0xFFFF, and they are
            // written without any erase check.
            if (payload.size() != 64) return false;
            for (uint32_t i = 0; i < 16; ++i) {
                uint32_t word = 0;
                if (!ParseHex(payload.substr(i * 4, 4), &word)) return false;
                flash[0xFFE0 + 2 * i] = uint8_t(word & 0xFF);
                flash[0xFFE0 + 2 * i + 1] = uint8_t(word >> 8);
                written[0xFFE0 + 2 * i] = written[0xFFE0 + 2 * i + 1] = 1;
            }
            *answer = "+";
            // The restart is only scheduled here; onTick carries it out once the link clock
            // reaches restartAt_.
            restartAt_ = link.nowMs() + config.restartDelayMs;
            return true;
        }
        default: return false;
    }
}

void LoaderFarEnd::onTick(Link& link) {
    // A restartAt_ of -1 means no restart is pending.
    if (restartAt_ < 0 || link.nowMs() < restartAt_) return;
    restartAt_ = -1;
    ++restarts;
    // From now on the firmware reports versionAfterUpload, and the line buffer is cleared so
    // leftover loader bytes are not read as a command.
    runningVersion = config.versionAfterUpload;
    state = LoaderState::Firmware;
    line_.clear();
    link.setDeviceBaud(9600);
    // Without onRestart, the loader itself stays attached, now in Firmware state.
    if (onRestart) onRestart(link, runningVersion);
}

void AttachLoader(const std::shared_ptr<TextInstrument>& instrument, const std::shared_ptr<LoaderFarEnd>& loader) {
    // The instrument owns the handler that holds the loader; the loader only
    // remembers the instrument weakly, so the two do not keep each other alive.
    std::weak_ptr<TextInstrument> weak = instrument;
    loader->onRestart = [weak](Link& link, const std::string& version) {
        if (auto inst = weak.lock()) {
            // The version is set before handOver, so the instrument's first get -ver after the
            // restart already reports it.
            inst->profile.version = version;
            link.handOver(inst);
        }
    };
    instrument->on("boot*", [loader](TextInstrument& self, Link& link, const std::string& command) {
        // The same config and guard rules as firmwareBytes decide the answer.
        const LoaderConfig& c = loader->config;
        if (c.noLoader) {
            self.reply(link, "VornBSL MISSING");
        } else if (c.bootRefused || command != "boot " + c.guard) {
            self.reply(link, "ERROR");
        } else {
            if (c.bootReply.empty()) {
                self.replyOk(link);
            } else {
                self.replyRaw(link, c.bootReply);
            }
            // Setting Waiting before handOver makes the loader read the next bytes as loader input
            // rather than as firmware commands.
            loader->state = LoaderState::Waiting;
            link.handOver(loader);
        }
    });
}

}  // namespace sim
