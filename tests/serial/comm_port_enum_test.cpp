/*
 * Tests the serial port list. NameCommPort turns one device's port name, friendly name and
 * instance id into a row, and for the maker's own adapter also into a replacement friendly name.
 * MarkRadioModem rewrites the display name of a radio modem adapter. CommPortEnum walks a fake
 * sysfs tree built by fixture::SysfsTree, and it probes device nodes by opening them when its last
 * argument is 1 or when the tree is missing. The PortListTree fixture builds six ports, of which
 * four are expected in the list. It links the listed ttyUSB0 to a pty so that VSOpen can open the
 * name the list gives.
 */
#include "serial/comm_port_enum.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/sysfs_fixture.h"
#include "sim/pty_peer.h"

namespace {

// One input triple with its expected outcome: whether the port is listed, its display text, its
// number, and what NameCommPort writes into the caller's rename buffer.
struct NamingCase {
    const char* portName;
    const char* friendly;  // NULL: none
    const char* instanceId;
    bool listed;
    const char* display;
    // The digits after the name's letter prefix, e.g. ttyACM12 gives 12.
    uint32_t number;
    const char* renamed;  // "" when the system's list is left alone
};

// The display name is the port name, a blank, then the friendly name cut at "(COM" together with
// the blanks before it. "USB Serial Port (COM7)" becomes "ttyUSB7 USB Serial Port", and "(COM3)
// Port" keeps nothing after the blank. With no friendly name, "Communications Port" is used. A
// rename happens only for the listed product id, a serial that starts with the mark, and a
// friendly name that starts with the maker's name.
TEST(PortNaming, RulesForOneDevice) {
    const NamingCase cases[] = {
        {"ttyUSB7", "USB Serial Port (COM7)", nullptr, true, "ttyUSB7 USB Serial Port", 7, ""},
        // Only the blanks before "(COM" go, never a real character.
        {"ttyS7", "Serial Port(COM7)", nullptr, true, "ttyS7 Serial Port", 7, ""},
        {"ttyS3", "(COM3) Port", nullptr, true, "ttyS3 ", 3, ""},
        {"ttyS1", nullptr, nullptr, true, "ttyS1 Communications Port", 1, ""},
        {"ttyACM12", "Uno", "USB\\VID_2341&PID_0043\\", true, "ttyACM12 Uno", 12, ""},
        {"ttyUSB5", "Velquor USB Serial Port", "USB\\VID_0403&PID_6C3A\\VELQUOR_ZTA", true, "ttyUSB5 Velquor ZTA", 5,
         "Velquor ZTA (ttyUSB5)"},
        {"ttyUSB0", "Velquor USB Serial Port", "USB\\VID_0403&PID_6C3A\\VELQUOR_ZTA[A1]", true,
         "ttyUSB0 Velquor ZTA [A1]", 0, "Velquor ZTA [A1] (ttyUSB0)"},
        // Another product id, the serial's mark missing, or not the maker's name: left as it is.
        {"ttyUSB0", "Velquor USB Serial Port", "USB\\VID_0403&PID_6001\\VELQUOR_ZTA", true,
         "ttyUSB0 Velquor USB Serial Port", 0, ""},
        {"ttyUSB0", "Velquor USB Serial Port", "USB\\VID_0403&PID_6C3A\\A50285BI", true,
         "ttyUSB0 Velquor USB Serial Port", 0, ""},
        {"ttyUSB0", "FTDI FT232R USB UART", "USB\\VID_0403&PID_6C3A\\VELQUOR_ZTA[A1]", true,
         "ttyUSB0 FTDI FT232R USB UART", 0, ""},
        {"ttyUSB0", "Velquor USB Serial Port", nullptr, true, "ttyUSB0 Velquor USB Serial Port", 0, ""},
        // Not a port the list takes.
        {"lp0", nullptr, nullptr, false, "", 0, ""},
        {"ttyX", nullptr, nullptr, false, "", 0, ""},
        {"COM3", nullptr, nullptr, false, "", 0, ""},
        {"tty5", nullptr, nullptr, false, "", 0, ""},
        {"ttyUSB", nullptr, nullptr, false, "", 0, ""},
        {"ttyUSB1a", nullptr, nullptr, false, "", 0, ""},
        {"ttyUSB1234567890", nullptr, nullptr, false, "", 0, ""},
        {"ttyABCDEFGHIJKLMNOPQRSTU0", nullptr, nullptr, false, "", 0, ""},  // 25 characters
    };
    // Each case runs on a fresh row and a fresh rename buffer, so one case cannot leak into the
    // next.
    for (const NamingCase& c : cases) {
        // Several cases share ttyUSB0, so the trace names both the port and the friendly name.
        SCOPED_TRACE(std::string(c.portName) + " / " + (c.friendly ? c.friendly : "(none)"));
        CommPortEntry row;
        // The row is filled with 0x55 rather than zeroes, so a field the call leaves unwritten or
        // unterminated shows up as a mismatch.
        std::memset(&row, 0x55, sizeof row);
        // The buffer starts as "x", so an expected "" proves the call clears it even when it
        // renames nothing.
        char renamed[65] = "x";
        bool listed = NameCommPort(c.portName, c.friendly, c.instanceId, &row, renamed, sizeof renamed);
        ASSERT_EQ(listed, c.listed);
        EXPECT_STREQ(renamed, c.renamed);
        // Rows of refused ports are not checked; only the return value and the cleared rename
        // buffer are.
        if (!listed) continue;
        EXPECT_STREQ(row.portName, c.portName);
        EXPECT_STREQ(row.displayName, c.display);
        EXPECT_EQ(row.portNumber, c.number);
    }
}

// "ttyUSB0 " is 8 characters, so the 64 F's are cut to kDisplayNameField - 8 of them. A null
// rename buffer of size 0 is accepted.
TEST(PortNaming, TextsAreCutToTheirFields) {
    CommPortEntry row;
    std::string friendly(64, 'F');
    ASSERT_TRUE(NameCommPort("ttyUSB0", friendly.c_str(), nullptr, &row, nullptr, 0));
    EXPECT_EQ(std::strlen(row.displayName), kDisplayNameField);
    EXPECT_EQ(std::string(row.displayName), "ttyUSB0 " + std::string(kDisplayNameField - 8, 'F'));

    // The instance id is read with its bound (64 characters), and a long port
    // name pushes both written names past their fields.
    char renamed[65];
    // The id prefix up to and including "[" is 34 characters. Read with a 64-character bound, the
    // tag keeps "[" plus 30 T's and loses its "]", which is why the tag is built that way below.
    std::string id = "USB\\VID_0403&PID_6C3A\\VELQUOR_ZTA[" + std::string(40, 'T') + "]";
    const char* port = "ttyABCDEFGHIJKLMNOPQRS0";  // 23 characters
    ASSERT_TRUE(NameCommPort(port, "Velquor USB", id.c_str(), &row, renamed, sizeof renamed));
    std::string tag = "[" + std::string(30, 'T');
    // The result would be 23 + 13 + 31 = 67 characters, so it is cut to 63.
    EXPECT_EQ(std::string(row.displayName), (std::string(port) + " Velquor ZTA " + tag).substr(0, 63));
    // The result would be 12 + 31 + 2 + 23 + 1 = 69 characters. It is cut to 63 even though the
    // buffer holds 65.
    EXPECT_EQ(std::string(renamed), ("Velquor ZTA " + tag + " (" + port + ")").substr(0, 63));
}

// Names containing "PKG-U" are replaced by the port name plus a fixed text. One already renamed
// for the maker's adapter stays as it is, and so does a name without that mark.
TEST(PortNaming, RadioModemAdapters) {
    const struct {
        const char* display;
        const char* marked;
    } cases[] = {
        {"ttyUSB4 MaxStream PKG-U", "ttyUSB4 Velquor USB Qm7"},
        {"ttyUSB4 Digi PKG-U Adapter", "ttyUSB4 Velquor USB Qm7"},
        {"ttyUSB4 Velquor ZTA MaxStream PKG-U", "ttyUSB4 Velquor ZTA MaxStream PKG-U"},
        {"ttyUSB4 USB Serial Port", "ttyUSB4 USB Serial Port"},
    };
    for (const auto& c : cases) {
        // The row is zeroed and then filled by hand, since MarkRadioModem only rewrites the
        // display name of a row it is given.
        CommPortEntry row{};
        std::strcpy(row.portName, "ttyUSB4");
        std::strcpy(row.displayName, c.display);
        MarkRadioModem(&row);
        EXPECT_STREQ(row.displayName, c.marked);
    }
}

// A null table or a null count gives ERR_ARGUMENT, while a capacity of zero gives ERR_VALUE.
TEST(PortList, ArgumentChecks) {
    CommPortEntry table[16];
    uint32_t count = 16;
    EXPECT_EQ(CommPortEnum(nullptr, nullptr, &count, 0), ERR_ARGUMENT);
    EXPECT_EQ(CommPortEnum(nullptr, table, nullptr, 0), ERR_ARGUMENT);
    count = 0;
    EXPECT_EQ(CommPortEnum(nullptr, table, &count, 0), ERR_VALUE);
}

// The maker's adapter on a pty, beside the ports the walk must leave out.
class PortListTree : public ::testing::Test {
protected:
    // Of these six ports, ttyS0 and ttyS1 are expected to be left out of the walk. ttyACM0 has an
    // empty serial.
    void SetUp() override {
        ASSERT_TRUE(adapter.ok());
        // Assumes the adapter's USB strings read "Velquor" / "USB Serial Port".
        tree.usbPort("ttyUSB0", "0403", "6c3a", "VELQUOR_ZTA[A1]", "Velquor", "USB Serial Port");
        tree.usbPort("ttyUSB1", "0403", "6001", "A9XK", "MaxStream", "PKG-U");
        tree.usbPort("ttyACM0", "2341", "0043", "", "Arduino", "Uno", true);
        tree.bareTty("ttyS0");
        tree.platformPort("ttyS1", "serial8250", "0");
        tree.platformPort("ttyS2", "00:04", "4");
        // Without this node, the name the walk lists would not resolve to anything VSOpen can
        // open.
        tree.devNode("ttyUSB0", adapter.slavePath());
    }
    // Joins the port name and the display name so one comparison checks both.
    std::string row(const CommPortEntry& e) { return std::string(e.portName) + "|" + e.displayName; }

    fixture::SysfsTree tree;
    sim::PtyPeer adapter;
    CommPortEntry table[16];
};

TEST_F(PortListTree, WalkListsTheAdapterAndSkipsPhantoms) {
    uint32_t count = 16;
    // With probing off, the return value equals the number of rows, and the rows come in this
    // order.
    EXPECT_EQ(CommPortEnum(nullptr, table, &count, 0), 4);
    ASSERT_EQ(count, 4u);
    EXPECT_EQ(row(table[0]), "ttyACM0|ttyACM0 Arduino Uno");
    EXPECT_EQ(row(table[1]), "ttyS2|ttyS2 Communications Port");
    EXPECT_EQ(row(table[2]), "ttyUSB0|ttyUSB0 Velquor ZTA [A1]");
    EXPECT_EQ(row(table[3]), "ttyUSB1|ttyUSB1 Velquor USB Qm7");
    EXPECT_EQ(table[2].portNumber, 0u);
    // The call clears the rows past count, so stale entries cannot be mistaken for ports.
    for (uint32_t i = count; i < 16; ++i) EXPECT_EQ(table[i].portName[0], '\0');

    // What the list names, VSOpen opens: the adapter's pty.
    VornSerial rec{};
    // Opening with baud 0 gives 9600, as the pty side reports it.
    ASSERT_EQ(VSOpen(&rec, table[2].portName, 0), 1);
    EXPECT_EQ(adapter.slaveBaud(), 9600u);
    VSClose(&rec);

    count = 16;
    // This call returns the count itself, and it also stores the count.
    EXPECT_EQ(CommPortEnumDevices(table, &count), 4u);
    EXPECT_EQ(count, 4u);
}

// A capacity of 2 keeps only the first two walked rows. The probed ttyS3 finds no room, so it is
// not added.
TEST_F(PortListTree, WalkStopsAtTheCapacityAndProbingAddsNothing) {
    sim::PtyPeer extra;
    tree.devNode("ttyS3", extra.slavePath());
    uint32_t count = 2;
    EXPECT_EQ(CommPortEnum(nullptr, table, &count, 1), 2);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(row(table[1]), "ttyS2|ttyS2 Communications Port");
}

// A port another process holds locked still counts as present, while a node pointing to no device
// is skipped. With probing added, the call returns 1 and the count grows from four to five.
TEST_F(PortListTree, ProbingAddsAFlockedPortButNoListedOne) {
    sim::PtyPeer other;
    ASSERT_TRUE(other.holdSlave());
    tree.devNode("ttyS3", other.slavePath());
    tree.devNode("ttyS9", "/dev/vorn-no-such-device");
    uint32_t count = 16;
    EXPECT_EQ(CommPortEnum(nullptr, table, &count, 1), 1);
    ASSERT_EQ(count, 5u);
    EXPECT_EQ(row(table[4]), "ttyS3|ttyS3 Communications Port");
    EXPECT_EQ(table[4].portNumber, 3u);
    // ttyUSB0 is openable too, but the walk already listed it.
    int seen = 0;
    // The probe must not add a second row for a port the walk already listed.
    for (uint32_t i = 0; i < count; ++i) seen += std::strcmp(table[i].portName, "ttyUSB0") == 0;
    EXPECT_EQ(seen, 1);
}

// With the sysfs root pointed at a missing folder, the walk finds nothing. The call still returns
// 1, even with no rows.
TEST(PortList, WithoutTheWalkProbingDecides) {
    fixture::SysfsTree tree;
    setenv("VORN_SYSFS_ROOT", "/nonexistent/vorn-sysfs", 1);
    CommPortEntry table[16];
    uint32_t count = 16;
    EXPECT_EQ(CommPortEnum(nullptr, table, &count, 0), 1);  // nothing openable: 1, no rows
    EXPECT_EQ(count, 0u);

    sim::PtyPeer a, b;
    tree.devNode("ttyUSB2", a.slavePath());
    tree.devNode("ttyACM0", b.slavePath());
    count = 16;
    EXPECT_EQ(CommPortEnum(nullptr, table, &count, 0), 1);
    ASSERT_EQ(count, 2u);
    // Probed rows have no friendly name, so they take "Communications Port" and the number from
    // the name.
    EXPECT_STREQ(table[0].displayName, "ttyUSB2 Communications Port");
    EXPECT_EQ(table[0].portNumber, 2u);
    EXPECT_STREQ(table[1].displayName, "ttyACM0 Communications Port");

    // A capacity of 1 keeps only the first probed row, and the return value stays 1.
    count = 1;
    EXPECT_EQ(CommPortEnum(nullptr, table, &count, 0), 1);
    EXPECT_EQ(count, 1u);
}

// An empty but present tree with probing off returns 0, unlike the missing tree above, which
// returns 1.
TEST(PortList, EmptyWalkWithoutProbingFindsNothing) {
    fixture::SysfsTree tree;
    CommPortEntry table[4];
    uint32_t count = 4;
    EXPECT_EQ(CommPortEnum(nullptr, table, &count, 0), 0);
    EXPECT_EQ(count, 0u);
}

}  // namespace
