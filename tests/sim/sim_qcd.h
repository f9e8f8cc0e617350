// The communication device (a QCD, or a Kolvento serving as one) with the
// digital sensor behind it, as the sensor update drives them: the device's
// own text protocol ("get -ver", "get -hver", "get -batt"), the SDI-12 relay
// to the sensor, and the sensor's bootstrap loader behind "]".
//
//   auto qcd = std::make_shared<sim::CommDevice>(sim::KolventoProfile("1.23", "B"));
//   qcd->sensor().type = 'y';
//   sim::Sim s(qcd);
//   ... the sensor update on s.path() ...
//   EXPECT_EQ(s.locked([&] { return qcd->sensorLoader().restarts; }), 1);
//
// - The device starts in command mode ("`" state). "[", "]" and "`" switch
//   it as SimRelay says; each switch is logged as a command.
// - The sensor's loader answers only while the sensor runs it: "aB!" starts
//   it (the loader then waits: CR gives "$\r", "P" gives "#\r"); before that,
//   pass-through bytes reach the sensor's firmware, which ignores them. "`"
//   ends the loader phase, and so does the restart after 'V', which gives the
//   sensor the version `versionAfterUpload` and, as new firmware, address
//   '0', no calibration texts and no type.
// - The loader uses 16-bit addresses at 9600 baud and 64-byte segments in
//   the information memory, as the sensor's flash has them.
// - startInLoader(Waiting or Connected) sets up a sensor left in its loader
//   by an earlier, interrupted update.
#pragma once

#include <memory>
#include <string>

#include "sim/sim_instrument.h"
#include "sim/sim_loader.h"
#include "sim/sim_relay.h"

namespace sim {

// "QCD 1.23": accepted without a hardware query.
Profile QcdProfile(std::string version = "1.23");
// "KV <version>" with "get -hver" answered by `revision` (empty: an empty
// value; "?" makes the device refuse the query).
Profile KolventoProfile(std::string version = "1.23", std::string revision = "B");

class CommDevice : public SimRelay {
public:
    explicit CommDevice(Profile device = QcdProfile());

    TextInstrument& instrument() { return *device_; }
    LoaderFarEnd& sensorLoader() { return *loader_; }

    // The sensor sits in its loader already, waiting or connected.
    void startInLoader(LoaderState state);

    // Version digits ("250") the sensor reports after the loader restarts it.
    std::string versionAfterUpload = "250";

    void onTick(Link& link) override;

protected:
    void onLoaderBytes(Link& link, std::string_view bytes) override;
    void onSwitch(Link& link, char c) override;

private:
    std::shared_ptr<TextInstrument> device_;
    std::shared_ptr<LoaderFarEnd> loader_;
    bool loaderStarted_ = false;  // the loader has been woken since the sensor entered it
};

}  // namespace sim
