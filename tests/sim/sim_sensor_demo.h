// The far end that `vornsim --sensor` serves: a QCD with a TWH-6 sensor
// behind it (address 4, both calibration texts) and the sensor's bootstrap
// loader, ready for a whole update by the sensor build. Kept apart from
// vornsim's main because the QCD's profile and the kind table's share a name.
//
//   sim::SensorDemo demo = sim::MakeSensorDemo();
//   sim::Sim s(demo.farEnd);
//   std::string now = s.locked(demo.state);   // "address 4, type y, ..."
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "sim/sim_core.h"

namespace sim {

struct SensorDemo {
    std::shared_ptr<FarEnd> farEnd;
    // What the sensor holds: address, type, firmware version and the two
    // calibration texts. Call it under the sim's lock.
    std::function<std::string()> state;
};

SensorDemo MakeSensorDemo();

}  // namespace sim
