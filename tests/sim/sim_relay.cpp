/*
 * Routes bytes from the link by mode: command bytes go to the device, pass-through bytes go to the
 * loader, and relay bytes are assembled into SDI-12 commands that the built-in sensor answers.
 * onSwitch changes the mode and drops a half-built command. relayCommand either sends an answer at
 * once or holds it for onTick, and sendAnswer splits CR and LF into separate sends when the sensor
 * asks for it.
 */
#include "sim/sim_relay.h"

namespace sim {

namespace {

bool IsSwitch(char c) { return c == '[' || c == ']' || c == '`'; }

}  // namespace

SimRelay::SimRelay(Mode start) : mode_(start) {}

void SimRelay::onAttach(Link& link) {
    if (device_) device_->onAttach(link);
    if (loader_) loader_->onAttach(link);
}

void SimRelay::onBytes(Link& link, std::string_view bytes) {
    switch (mode_) {
        case Mode::PassThrough:
            // ']' is not checked here, since pass-through is already its mode.
            if (bytes.size() == 1 && (bytes[0] == '[' || bytes[0] == '`')) {
                onSwitch(link, bytes[0]);
                return;
            }
            onLoaderBytes(link, bytes);
            return;
        case Mode::Command:
            // No command of the device's protocol starts with a switch byte,
            // so one that arrives together with what follows still switches.
            if (!bytes.empty() && IsSwitch(bytes[0])) {
                onSwitch(link, bytes[0]);
                // The rest is dispatched again under the new mode; for example, "[?I!" switches to
                // relay and then relays "?I!".
                if (bytes.size() > 1) onBytes(link, bytes.substr(1));
                return;
            }
            onDeviceBytes(link, bytes);
            return;
        case Mode::Relay: relayBytes(link, bytes); return;
    }
}

void SimRelay::onTick(Link& link) {
    const int64_t now = link.nowMs();
    for (auto it = held_.begin(); it != held_.end();) {
        if (it->dueMs <= now) {
            // Held answers already include the turnaround and the sensor's delay in dueMs, so they
            // go out with no further delay.
            sendAnswer(link, it->bytes, 0);
            it = held_.erase(it);
        } else {
            ++it;
        }
    }
    // Each inner far end ticks only in its own mode.
    if (mode_ == Mode::Command && device_) device_->onTick(link);
    if (mode_ == Mode::PassThrough && loader_) loader_->onTick(link);
}

void SimRelay::onDeviceBytes(Link& link, std::string_view bytes) {
    if (device_) device_->onBytes(link, bytes);
}

void SimRelay::onLoaderBytes(Link& link, std::string_view bytes) {
    if (loader_) loader_->onBytes(link, bytes);
}

void SimRelay::onSwitch(Link& link, char c) {
    link.logCommand(std::string(1, c));
    pending_.clear();
    if (c == '[') {
        mode_ = Mode::Relay;
    } else if (c == ']') {
        mode_ = Mode::PassThrough;
    } else {
        sensor_.inLoader = false;
        mode_ = Mode::Command;
    }
}

void SimRelay::relayBytes(Link& link, std::string_view bytes) {
    for (size_t i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c == '|') continue;
        // A switch byte counts only between commands; inside one it becomes part of the command.
        if (pending_.empty() && IsSwitch(c)) {
            onSwitch(link, c);
            // The rest of the chunk belongs to the new mode.
            if (i + 1 < bytes.size()) onBytes(link, bytes.substr(i + 1));
            return;
        }
        pending_ += c;
        if (c == '!') {
            std::string command;
            command.swap(pending_);
            relayCommand(link, command);
        } else if (pending_.size() > kCommandMax) {
            pending_.clear();
        }
    }
}

void SimRelay::relayCommand(Link& link, const std::string& command) {
    link.logCommand(command);
    std::optional<SimSensor::Answer> answer = sensor_.onCommand(command);
    if (!answer) return;
    const int delay = turnaroundMs + answer->delayMs;
    if (answer->delayMs > 0)
        held_.push_back({link.nowMs() + delay, std::move(answer->bytes)});
    else
        sendAnswer(link, answer->bytes, delay);
}

void SimRelay::sendAnswer(Link& link, const std::string& bytes, int delayMs) {
    size_t from = 0;
    if (sensor_.lfDelayMs > 0) {
        for (size_t cr; (cr = bytes.find("\r\n", from)) != std::string::npos; from = cr + 1) {
            // Each piece runs up to and including the CR, and the next starts at the LF. For
            // example, "0+1\r\n" with delay 5 and lfDelayMs 3 sends "0+1\r" at 5 and "\n" at 8.
            link.send(std::string_view(bytes).substr(from, cr + 1 - from), delayMs);
            delayMs += sensor_.lfDelayMs;
        }
    }
    // Sends whatever follows the last CR, or the whole answer when no split was made.
    if (from < bytes.size()) link.send(std::string_view(bytes).substr(from), delayMs);
}

}  // namespace sim
