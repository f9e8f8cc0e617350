/*
 * Checks the serial-port listing against a fake sysfs tree built by the fixture: which tty entries
 * are kept, the order they come in, how the friendly name and the USB-style instance id are put
 * together from USB attributes, and how attribute text is bounded and cleaned. Two further tests
 * cover the root override by environment variable and the refused rename.
 */
#include "platform/device_registry.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/sysfs_fixture.h"

namespace {

TEST(DeviceWalk, PresentsUsbPortsWithFriendlyNameAndInstanceId) {
    fixture::SysfsTree tree;
    tree.usbPort("ttyUSB0", "0403", "6c3a", "VELQUOR_ZTA[A1]", "Velquor", "USB Serial Port");
    tree.usbPort("ttyACM0", "2341", "0043", "", "", "Uno", /*acm=*/true);
    tree.usbPort("ttyUSB1", "1a86", "7523", "", "", "");
    auto devs = plat::WalkSerialDevices();
    ASSERT_EQ(devs.size(), 3u);
    // Entries come sorted by port name, so ttyACM0 precedes ttyUSB0 whatever order they were
    // created in.
    EXPECT_EQ(devs[0].portName, "ttyACM0");
    EXPECT_TRUE(devs[0].hasFriendlyName);
    EXPECT_EQ(devs[0].friendlyName, "Uno");
    EXPECT_EQ(devs[0].instanceId, "USB\\VID_2341&PID_0043\\");
    EXPECT_EQ(devs[1].portName, "ttyUSB0");
    // The friendly name joins manufacturer and product with a blank; the instance id puts the
    // serial after the ids, whose hex is upper-cased, so 6c3a becomes 6C3A.
    EXPECT_EQ(devs[1].friendlyName, "Velquor USB Serial Port");
    EXPECT_EQ(devs[1].instanceId, "USB\\VID_0403&PID_6C3A\\VELQUOR_ZTA[A1]");
    EXPECT_EQ(devs[2].portName, "ttyUSB1");
    EXPECT_FALSE(devs[2].hasFriendlyName);  // no strings: the list's own name applies
    EXPECT_TRUE(devs[2].hasInstanceId);
}

TEST(DeviceWalk, SkipsTtysWithoutDeviceAndPhantom8250Ports) {
    fixture::SysfsTree tree;
    tree.bareTty("tty0");
    tree.bareTty("ttyS0");
    tree.platformPort("ttyS1", "serial8250", "0");  // registered, but no UART behind it
    tree.platformPort("ttyS2", "serial8250", "4");  // a real 16550A on the legacy bus
    tree.platformPort("ttyS10", "00:04", "0");      // not the 8250 phantom: kept
    auto devs = plat::WalkSerialDevices();
    ASSERT_EQ(devs.size(), 2u);
    EXPECT_EQ(devs[0].portName, "ttyS2");
    EXPECT_EQ(devs[1].portName, "ttyS10");  // name order counts numbers as numbers
    EXPECT_FALSE(devs[0].hasFriendlyName);
    EXPECT_FALSE(devs[0].hasInstanceId);
}

// Attributes are outside input: cut to their bound, no control bytes passed on.
TEST(DeviceWalk, AttributesAreBoundedAndCleaned) {
    fixture::SysfsTree tree;
    tree.usbPort("ttyUSB0", "0403", "6001", std::string(200, 'S'), std::string(100, 'M'), "P\x01Q");
    auto devs = plat::WalkSerialDevices();
    ASSERT_EQ(devs.size(), 1u);
    EXPECT_LE(devs[0].friendlyName.size(), 64u);
    EXPECT_LE(devs[0].instanceId.size(), 64u);
    // The 200-character serial is cut, yet the id still starts with the full VID and PID prefix.
    EXPECT_EQ(devs[0].instanceId.rfind("USB\\VID_0403&PID_6001\\SSS", 0), 0u);

    // Rewriting one attribute between walks shows each walk reads the tree again; the control byte
    // in the product comes out as a question mark.
    fixture::SysfsTree::attr(tree.sys() + "/devices/pci0000:00/usb1/1-1/manufacturer", "Maker");
    devs = plat::WalkSerialDevices();
    ASSERT_EQ(devs.size(), 1u);
    EXPECT_EQ(devs[0].friendlyName, "Maker P?Q");
}

TEST(DeviceWalk, BadIdsGiveNoInstanceId) {
    fixture::SysfsTree tree;
    // A vendor id that is not hex drops the instance id entirely rather than giving a partial one.
    tree.usbPort("ttyUSB0", "04x3", "6c3a", "VELQUOR_ZTA", "Velquor", "USB");
    auto devs = plat::WalkSerialDevices();
    ASSERT_EQ(devs.size(), 1u);
    EXPECT_FALSE(devs[0].hasInstanceId);
}

TEST(DeviceWalk, AvailableOnlyWhenTheSysfsRootExists) {
    {
        fixture::SysfsTree tree;
        EXPECT_TRUE(plat::DeviceWalkAvailable());
        EXPECT_TRUE(plat::WalkSerialDevices().empty());
    }
    // EXPECT rather than ASSERT below keeps unsetenv reached, so the override does not carry into
    // later tests.
    setenv("VORN_SYSFS_ROOT", "/nonexistent/vorn-sysfs", 1);
    EXPECT_FALSE(plat::DeviceWalkAvailable());
    EXPECT_TRUE(plat::WalkSerialDevices().empty());
    unsetenv("VORN_SYSFS_ROOT");
    // With the variable unset the root falls back to the real sysfs.
    EXPECT_EQ(plat::SysfsRoot(), "/sys");
}

TEST(DeviceWalk, RenamingIsRefused) {
    plat::SerialDeviceEntry dev;
    dev.portName = "ttyUSB0";
    EXPECT_EQ(plat::SetDeviceFriendlyName(dev, "Velquor ZTA (ttyUSB0)"), ERR_UNSUPPORTED);
}

}  // namespace
