#include "sim/sim_sensor_demo.h"

#include "sim/sim_qcd.h"

namespace sim {

SensorDemo MakeSensorDemo() {
    auto qcd = std::make_shared<CommDevice>(QcdProfile(std::string("1.23")));
    // The sensor build's default type, so no type question; an address
    // other than 0 and a second text, both of which the new firmware loses.
    SimSensor& s = qcd->sensor();
    s.type = 'y';
    s.address = '4';
    s.xa = "0.5";
    auto state = [qcd] {
        const SimSensor& now = qcd->sensor();
        return std::string("address ") + now.address + ", type " +
               (now.type ? std::string(1, static_cast<char>(now.type)) : std::string("none")) + ", version " +
               now.version + ", X4 \"" + now.x4 + "\", Xa \"" + now.xa + "\"";
    };
    return SensorDemo{qcd, state};
}

}  // namespace sim
