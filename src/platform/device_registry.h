// Device registry stand-in for the port list: the tty devices under sysfs,
// presented with the friendly name and instance id the port list names them by.
#pragma once

#include <string>
#include <vector>

#include "platform/vorn_status.h"

namespace plat {

struct SerialDeviceEntry {
    std::string portName;  // the node name: ttyUSB0, ttyACM0, ttyS0 (at most 31 characters)
    bool hasFriendlyName = false;
    std::string friendlyName;  // "<manufacturer> <product>" of the USB parent, at most 64 characters
    bool hasInstanceId = false;
    std::string instanceId;  // "USB\VID_%04X&PID_%04X\<serial>", at most 64 characters
};

// The folder sysfs is mounted on: $VORN_SYSFS_ROOT, else "/sys".
std::string SysfsRoot();

// The walk is available when the sysfs root exists.
bool DeviceWalkAvailable();

// Every <sysfs>/class/tty entry with a device link, in name order (ttyS2
// before ttyS10), without the phantom 8250 ports (a serial8250 device whose
// type is 0).
std::vector<SerialDeviceEntry> WalkSerialDevices();

// Renaming a device in the system's list has no counterpart here: always
// ERR_UNSUPPORTED.
StatusCode SetDeviceFriendlyName(const SerialDeviceEntry& device, const char* friendlyName);

}  // namespace plat
