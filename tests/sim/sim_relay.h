// The communication device (QCD, or a Kolvento serving as one) as a far end:
// in relay mode it passes SDI-12 commands to a SimSensor and returns its
// answers; its own text protocol and the pass-through to the sensor's loader
// are inner far ends that a test plugs in.
//
//   auto relay = std::make_shared<sim::SimRelay>();          // starts relaying
//   relay->sensor().model = "QX-RB ";
//   sim::Sim s(relay);
//   VSOpen(&rec, s.path().c_str(), 9600);
//   ... SDIReadSensor(&link) ...
//   s.locked([&] { EXPECT_EQ(relay->sensor().x4, "1.25"); });
//
// Modes and switch characters (single bytes outside any command):
//   Command      bytes go to device() (the device's own protocol, e.g. a
//                TextInstrument); dropped when none is set
//   Relay        "|" is ignored; bytes up to '!' form one SDI-12 command,
//                logged as received ("?I!") and answered by the sensor
//   PassThrough  bytes go to loader() (e.g. the sensor's bootstrap loader)
//   "[" -> Relay, "]" -> PassThrough, "`" -> Command and the sensor's loader
//   phase ends (it runs its firmware again). Switches are logged as commands.
//   In command mode a switch byte starts a chunk; in pass-through only a
//   chunk that is exactly "[" or "`" switches, so loader frames cross
//   unchanged (the workflow pauses around its switch characters).
//
// Answers go out after `turnaroundMs` plus the sensor's own delay; a late
// answer is held here, so answers to later commands are not queued behind it.
// With the sensor's lfDelayMs an answer's LF goes out that much after its CR,
// as a send of its own (Sim::loseReplies counts the two apart).
// Inner far ends talk through the same Link; they must not hand over.
// Subclasses may override onDeviceBytes/onLoaderBytes/onSwitch.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "sim/sim_core.h"
#include "sim/sim_sensor.h"

namespace sim {

class SimRelay : public FarEnd {
public:
    enum class Mode { Command, Relay, PassThrough };

    explicit SimRelay(Mode start = Mode::Relay);

    SimSensor& sensor() { return sensor_; }
    Mode mode() const { return mode_; }
    void setMode(Mode m) { mode_ = m; }

    void setDevice(std::shared_ptr<FarEnd> device) { device_ = std::move(device); }
    void setLoader(std::shared_ptr<FarEnd> loader) { loader_ = std::move(loader); }
    std::shared_ptr<FarEnd> device() const { return device_; }
    std::shared_ptr<FarEnd> loader() const { return loader_; }

    int turnaroundMs = 5;

    void onAttach(Link& link) override;
    void onBytes(Link& link, std::string_view bytes) override;
    void onTick(Link& link) override;

protected:
    virtual void onDeviceBytes(Link& link, std::string_view bytes);
    virtual void onLoaderBytes(Link& link, std::string_view bytes);
    virtual void onSwitch(Link& link, char c);

private:
    static constexpr size_t kCommandMax = 256;
    struct Held {
        int64_t dueMs;
        std::string bytes;
    };
    void relayBytes(Link& link, std::string_view bytes);
    void relayCommand(Link& link, const std::string& command);
    void sendAnswer(Link& link, const std::string& bytes, int delayMs);

    Mode mode_;
    SimSensor sensor_;
    std::shared_ptr<FarEnd> device_;
    std::shared_ptr<FarEnd> loader_;
    std::string pending_;  // SDI-12 command being assembled
    std::vector<Held> held_;
};

}  // namespace sim
