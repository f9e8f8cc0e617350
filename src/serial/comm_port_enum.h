// The machine's serial ports with a display name each, for the window's port list.
#pragma once

#include <cstddef>
#include <cstdint>

#include "serial/vorn_serial.h"

struct CommPortEntry {
    char portName[25];     // the kernel's node name (ttyUSB0); what VSOpen gets
    char displayName[67];  // at most 63 characters shown
    uint32_t portNumber;   // the number that ends the name
};

constexpr size_t kPortNameField = 24;
constexpr size_t kDisplayNameField = 63;
constexpr size_t kFriendlyNameMax = 64;

// *count: the table's capacity on entry, the rows filled on return.
// -10 NULL table or count, -11 capacity 0; else the number of ports the
// device walk found, or 1 when the walk was not made or probing added a port.
StatusCode CommPortEnum(VornSerial* forLog, CommPortEntry* table, uint32_t* count, char probeAll);

// The device walk alone; returns the rows filled (also in *count).
uint32_t CommPortEnumDevices(CommPortEntry* table, uint32_t* count);

// A node name the list takes: "tty", letters, then a decimal number that ends
// it (ttyS0, ttyUSB12, ttyACM3), at most 24 characters.
bool ParseCommPortName(const char* name, uint32_t* number);

// The naming rules for one walked device. friendlyName and instanceId may be
// NULL (none). False when the device is not a port the list takes. When the
// device is the maker's adapter, newFriendly gets the name the system's list
// would be given (else it is left empty).
bool NameCommPort(const char* portNameValue, const char* friendlyName, const char* instanceId, CommPortEntry* row,
                  char* newFriendly, size_t newFriendlyCap);

// A radio-modem adapter of the outside maker becomes "<port> Velquor USB Qm7".
void MarkRadioModem(CommPortEntry* row);
