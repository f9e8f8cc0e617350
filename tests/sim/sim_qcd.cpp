#include "sim/sim_qcd.h"

namespace sim {

Profile QcdProfile(std::string version) {
    Profile p;
    p.name = "qcd";
    p.version = "QCD " + version;
    p.framing = Framing::Instrument;
    p.values = {{"batt", "80"}};
    return p;
}

Profile KolventoProfile(std::string version, std::string revision) {
    Profile p;
    p.name = "kolvento";
    p.version = "KV " + version;
    p.framing = Framing::Instrument;
    p.values = {{"batt", "80"}};
    if (revision != "?") p.values["hver"] = revision;
    return p;
}

namespace {

LoaderConfig SensorLoaderConfig() {
    LoaderConfig c;
    c.start = LoaderState::Firmware;
    c.loaderBaud = 9600;
    c.address20 = false;
    c.infoSegment = 64;
    c.restartDelayMs = 20;
    return c;
}

}  // namespace

CommDevice::CommDevice(Profile device)
    : SimRelay(Mode::Command),
      device_(std::make_shared<TextInstrument>(std::move(device))),
      loader_(std::make_shared<LoaderFarEnd>(SensorLoaderConfig())) {
    setDevice(device_);
    setLoader(loader_);
    // The loader restarts the sensor into its new firmware, which starts
    // from address 0 without calibration or type; the device stays in
    // whatever mode it is in.
    loader_->onRestart = [this](Link&, const std::string&) {
        SimSensor& s = sensor();
        s.inLoader = false;
        s.version = versionAfterUpload;
        s.address = '0';
        s.x4.clear();
        s.xa.clear();
        s.type = 0;
        loaderStarted_ = false;
    };
}

void CommDevice::startInLoader(LoaderState state) {
    sensor().inLoader = true;
    loader_->state = state;
    loaderStarted_ = true;
}

void CommDevice::onTick(Link& link) {
    SimRelay::onTick(link);
    // The restart after 'V' is the sensor's own, whatever the device relays.
    if (mode() != Mode::PassThrough) loader_->onTick(link);
}

void CommDevice::onLoaderBytes(Link& link, std::string_view bytes) {
    if (!sensor().inLoader) return;  // the sensor's firmware ignores loader traffic
    if (!loaderStarted_) {
        loader_->state = LoaderState::Waiting;
        loaderStarted_ = true;
    }
    SimRelay::onLoaderBytes(link, bytes);
}

void CommDevice::onSwitch(Link& link, char c) {
    SimRelay::onSwitch(link, c);
    if (c == '`') {
        loaderStarted_ = false;
        loader_->state = LoaderState::Firmware;
    }
}

}  // namespace sim
