// A fixture sysfs tree and /dev folder in a temporary directory, switched in
// through VORN_SYSFS_ROOT and VORN_DEV_ROOT for the lifetime of the object.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "sim/test_support.h"

namespace fixture {

class SysfsTree {
public:
    SysfsTree() {
        mkdirs(sys() + "/class/tty");
        mkdirs(sys() + "/devices");
        mkdirs(dev());
        setenv("VORN_SYSFS_ROOT", sys().c_str(), 1);
        setenv("VORN_DEV_ROOT", dev().c_str(), 1);
    }
    ~SysfsTree() {
        unsetenv("VORN_SYSFS_ROOT");
        unsetenv("VORN_DEV_ROOT");
    }
    SysfsTree(const SysfsTree&) = delete;
    SysfsTree& operator=(const SysfsTree&) = delete;

    std::string sys() const { return root_.file("sys"); }
    std::string dev() const { return root_.file("dev"); }

    // A USB serial port as usb-serial drivers lay it out: the tty's device is
    // the port below the interface below the USB device that carries the ids.
    // An empty text leaves that attribute out.
    void usbPort(const std::string& name, const std::string& vid, const std::string& pid, const std::string& serial,
                 const std::string& manufacturer, const std::string& product, bool acm = false) {
        const std::string usb = sys() + "/devices/pci0000:00/usb1/1-" + std::to_string(++usbCount_);
        const std::string iface = usb + "/" + usb.substr(usb.rfind('/') + 1) + ":1.0";
        const std::string device = acm ? iface : iface + "/" + name;
        mkdirs(device);
        attr(usb + "/idVendor", vid);
        attr(usb + "/idProduct", pid);
        attr(usb + "/serial", serial);
        attr(usb + "/manufacturer", manufacturer);
        attr(usb + "/product", product);
        ttyWithDevice(name, device);
    }

    // A port on the platform bus (the 8250 driver's own device) or on the
    // PnP bus, with the UART type the driver reports.
    void platformPort(const std::string& name, const std::string& deviceName, const std::string& type) {
        const std::string device = sys() + "/devices/platform/" + deviceName;
        mkdirs(device);
        ttyWithDevice(name, device);
        attr(sys() + "/class/tty/" + name + "/type", type);
    }

    // A tty without a device link (virtual consoles and the like).
    void bareTty(const std::string& name) { mkdirs(sys() + "/class/tty/" + name); }

    // NAME under the dev root pointing at target (a pty slave).
    void devNode(const std::string& name, const std::string& target) {
        symlink(target.c_str(), (dev() + "/" + name).c_str());
    }

    static void mkdirs(const std::string& path) {
        for (size_t at = 1; at != std::string::npos; at = path.find('/', at + 1))
            ::mkdir(path.substr(0, at).c_str(), 0755);
        ::mkdir(path.c_str(), 0755);
    }

    static void attr(const std::string& path, const std::string& value) {
        if (!value.empty()) std::ofstream(path) << value << "\n";
    }

private:
    void ttyWithDevice(const std::string& name, const std::string& device) {
        const std::string tty = sys() + "/class/tty/" + name;
        mkdirs(tty);
        symlink(device.c_str(), (tty + "/device").c_str());
    }

    sim::TempDir root_{"vorn-sysfs"};
    int usbCount_ = 0;
};

}  // namespace fixture
