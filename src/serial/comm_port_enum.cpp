/*
 * Builds the table of serial ports, each with a display name, for the port list. CommPortEnum
 * clears the caller's table and fills it from the platform device walk in CommPortEnumDevices,
 * which runs NameCommPort on each walked device and may hand a new friendly name back to the
 * system. Then, when asked or when no walk exists, it probes fixed node names and adds those that
 * answer and are not yet listed. A last pass through MarkRadioModem relabels some adapters. *count
 * is the capacity on entry and the number of filled rows on return.
 */
#include "serial/comm_port_enum.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/ascii_text.h"
#include "platform/device_registry.h"
#include "platform/serial_device.h"

namespace {

// Each family is probed with the numbers 0 to 15 (ttyS0..ttyS15, then ttyUSB0.., then ttyACM0..),
// so at most 48 names are tried.
constexpr const char* kProbeFamilies[] = {"ttyS", "ttyUSB", "ttyACM"};
constexpr uint32_t kProbePerFamily = 16;

// Copies text into a fixed field, cut to fit, as every row text is.
template <size_t N>
void SetField(char (&field)[N], size_t maxChars, const std::string& text) {
    // The cut is the smaller of maxChars and the array size less one, so the terminator always
    // fits: portName[25] with 24 keeps 24 characters.
    size_t cap = maxChars < N - 1 ? maxChars : N - 1;
    size_t n = text.size() < cap ? text.size() : cap;
    std::memcpy(field, text.data(), n);
    field[n] = '\0';
}

// Exact-name search over the rows filled so far; it keeps a probed port that the walk already
// listed from appearing twice.
bool Listed(const CommPortEntry* table, uint32_t rows, const char* name) {
    for (uint32_t i = 0; i < rows; ++i)
        if (std::strcmp(table[i].portName, name) == 0) return true;
    return false;
}

}  // namespace

bool ParseCommPortName(const char* name, uint32_t* number) {
    if (!name || std::strncmp(name, "tty", 3) != 0) return false;
    // Bounded at 25, so a length over 24 means the name would not fit portName uncut.
    size_t len = strnlen(name, kPortNameField + 1);
    if (len > kPortNameField) return false;  // cut to fit, it would name another device
    size_t i = 3;
    while (i < len && plat::AsciiIsAlpha(name[i])) ++i;
    if (i == 3 || i == len) return false;
    uint64_t value = 0;
    for (size_t j = i; j < len; ++j) {
        // At least one letter and one digit are needed (tty0 and ttyS fail), only digits may
        // follow, and a tenth digit is refused so the value fits 32 bits; ttyUSB12 gives 12.
        if (!plat::AsciiIsDigit(name[j]) || j - i >= 9) return false;
        value = value * 10 + static_cast<uint64_t>(name[j] - '0');
    }
    if (number) *number = static_cast<uint32_t>(value);
    return true;
}

bool NameCommPort(const char* portNameValue, const char* friendlyName, const char* instanceId, CommPortEntry* row,
                  char* newFriendly, size_t newFriendlyCap) {
    // Cleared first, so every early return leaves newFriendly empty, which the caller reads as no
    // rename.
    if (newFriendly && newFriendlyCap) newFriendly[0] = '\0';
    uint32_t number = 0;
    if (!row || !ParseCommPortName(portNameValue, &number)) return false;
    std::memset(row, 0, sizeof *row);
    row->portNumber = number;
    SetField(row->portName, kPortNameField, portNameValue);

    if (!friendlyName) {
        SetField(row->displayName, kDisplayNameField, std::string(row->portName) + " Communications Port");
        return true;
    }
    // Cut before "(COM", dropping only the blanks in front of it.
    std::string cut(friendlyName, strnlen(friendlyName, kFriendlyNameMax));
    // "USB Serial Port  (COM3)" becomes "USB Serial Port", shown as "ttyUSB0 USB Serial Port";
    // without "(COM" the name stays whole, trailing blanks included.
    size_t at = cut.find("(COM");
    if (at != std::string::npos) {
        cut.erase(at);
        while (!cut.empty() && (cut.back() == ' ' || cut.back() == '\t')) cut.pop_back();
    }
    SetField(row->displayName, kDisplayNameField, std::string(portNameValue) + " " + cut);

    // The rename needs the adapter's marker text in the cut name, an instance id, the product
    // segment in it and the model name after that segment; otherwise the display name above stays.
    if (cut.find("Velquor USB") == std::string::npos || !instanceId) return true;
    std::string id(instanceId, strnlen(instanceId, kFriendlyNameMax));
    size_t pid = id.find("PID_6C3A\\");
    if (pid == std::string::npos) return true;
    std::string rest = id.substr(pid + std::strlen("PID_6C3A\\"));
    if (rest.find("VELQUOR_ZTA") == std::string::npos) return true;
    // The tag runs from the first '[' after the segment to the id's end, kept verbatim: an id
    // ending "[7]" gives a new friendly name ending "[7] (ttyUSB0)".
    size_t bracket = rest.find('[');
    const std::string port = row->portName;
    std::string renamed;
    if (bracket != std::string::npos) {
        std::string tag = rest.substr(bracket);
        SetField(row->displayName, kDisplayNameField, port + " Velquor ZTA " + tag);
        renamed = "Velquor ZTA " + tag + " (" + port + ")";
    } else {
        SetField(row->displayName, kDisplayNameField, port + " Velquor ZTA");
        renamed = "Velquor ZTA (" + port + ")";
    }
    if (newFriendly && newFriendlyCap) {
        // The system's friendly-name field takes 64 bytes with the terminator.
        size_t cap = newFriendlyCap - 1 < kFriendlyNameMax - 1 ? newFriendlyCap - 1 : kFriendlyNameMax - 1;
        size_t n = renamed.size() < cap ? renamed.size() : cap;
        std::memcpy(newFriendly, renamed.data(), n);
        newFriendly[n] = '\0';
    }
    return true;
}

void MarkRadioModem(CommPortEntry* row) {
    // Rows already renamed by NameCommPort are skipped; others holding either model string get the
    // port name and a fixed label.
    if (!row || std::strstr(row->displayName, "Velquor ZTA")) return;
    if (std::strstr(row->displayName, "MaxStream PKG-U") || std::strstr(row->displayName, "Digi PKG-U")) {
        SetField(row->displayName, kDisplayNameField, std::string(row->portName) + " Velquor USB Qm7");
    }
}

uint32_t CommPortEnumDevices(CommPortEntry* table, uint32_t* count) {
    if (!count) return 0;
    // A NULL table counts as capacity 0, and *count is reset before any early return.
    const uint32_t capacity = table ? *count : 0;
    *count = 0;
    if (capacity == 0 || !plat::DeviceWalkAvailable()) return 0;
    for (const plat::SerialDeviceEntry& dev : plat::WalkSerialDevices()) {
        // A device NameCommPort refuses leaves *count unchanged, so the next device reuses this
        // slot.
        CommPortEntry* row = &table[*count];
        char renamed[kFriendlyNameMax + 1];
        if (!NameCommPort(dev.portName.c_str(), dev.hasFriendlyName ? dev.friendlyName.c_str() : nullptr,
                          dev.hasInstanceId ? dev.instanceId.c_str() : nullptr, row, renamed, sizeof renamed))
            continue;
        if (renamed[0]) plat::SetDeviceFriendlyName(dev, renamed);  // refused here; the list does not depend on it
        // Stops at a full table; later devices are not listed.
        if (++*count == capacity) break;
    }
    return *count;
}

StatusCode CommPortEnum(VornSerial* /*forLog: the listing writes no log line*/, CommPortEntry* table, uint32_t* count,
                        char probeAll) {
    if (!table || !count) return ERR_ARGUMENT;
    const uint32_t capacity = *count;
    if (capacity == 0) return ERR_VALUE;
    std::memset(table, 0, sizeof(CommPortEntry) * capacity);

    // Stays 1 unless the walk runs, whose row count (possibly 0) replaces it; a probed port sets
    // it back to 1, so 3 walked rows plus one probed give 1.
    StatusCode result = 1;
    uint32_t rows = 0;
    bool probe = probeAll != 0;
    if (plat::DeviceWalkAvailable()) {
        rows = capacity;
        result = static_cast<StatusCode>(CommPortEnumDevices(table, &rows));
    } else {
        // With no walk, probing is the only source, whatever probeAll says.
        probe = true;
    }

    if (probe) {
        for (const char* family : kProbeFamilies) {
            for (uint32_t n = 0; n < kProbePerFamily && rows < capacity; ++n) {
                char name[sizeof table->portName];
                std::snprintf(name, sizeof name, "%s%u", family, n);
                if (Listed(table, rows, name) || !plat::ProbeDevice(name)) continue;
                CommPortEntry* row = &table[rows++];
                row->portNumber = n;
                SetField(row->portName, kPortNameField, name);
                SetField(row->displayName, kDisplayNameField, std::string(name) + " Communications Port");
                result = 1;
            }
        }
    }

    // Runs over walked and probed rows alike, once all are filled.
    for (uint32_t i = 0; i < rows; ++i) MarkRadioModem(&table[i]);
    *count = rows;
    return result;
}
