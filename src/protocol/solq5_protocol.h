// One command-protocol connection to an instrument over a serial port:
// the serial record plus the protocol's options, the connected device's
// settings, a copy of the connection request and two buffers.
#pragma once

#include <cstdint>

#include "platform/vorn_status.h"
#include "protocol/settings_record.h"
#include "serial/vorn_log.h"
#include "serial/vorn_serial.h"

enum LinkKind : uint8_t {
    LINK_SERIAL = 10,
    LINK_RADIO = 30,
};

// Index into kBaudTable: 0 -> 0, 1 -> 1200, 2 -> 9600, ... 8 -> 460800.
using BaudIndex = int8_t;
constexpr int kBaudTableSize = 9;
constexpr uint32_t kBaudTable[kBaudTableSize] = {0, 1200, 9600, 19200, 38400, 57600, 115200, 230400, 460800};
constexpr BaudIndex kBaudIndex9600 = 2;

// The rate of a baud index; 0 for an index outside the table.
uint32_t BaudFromIndex(int index);

struct ProtocolOptions {
    uint8_t keepPortOpen = 0;
    uint32_t serialRetries = 0;
    uint32_t radioRetries = 0;
    uint8_t progressHook = 0;
    int8_t echoLevel = 0;  // 1 replies, 2 commands, 3 both
    uint32_t extraWaitMs = 0;
};

constexpr uint32_t kDefaultSerialRetries = 3;
constexpr uint32_t kDefaultRadioRetries = 5;
constexpr uint32_t kMaxRetries = 12;
constexpr uint32_t kMaxExtraWaitMs = 30000;

struct ConnectParams {
    // Wide enough for any name the serial record keeps: a cut name would
    // open another port ("/dev/ttyUSB10" -> "/dev/ttyUSB1").
    char portName[kPortNameMax + 1] = {};
    uint8_t linkKind = 0;     // LinkKind; 0 in SOLQ5_Protocol::connection = not connected
    BaudIndex baudIndex = 0;  // in/out
    char deviceName[9] = {};
    uint8_t reserved[24] = {};
    int32_t rch = 0;
    int32_t rsch = 0;
    uint8_t configureRadio = 0;
};

constexpr uint32_t kReplyBufferSize = 2049;
constexpr uint32_t kReceiveBufferSize = kReadBufferSize;

struct SOLQ5_Protocol : VornSerial {
    explicit SOLQ5_Protocol(VornLog* log);
    ~SOLQ5_Protocol();
    SOLQ5_Protocol(const SOLQ5_Protocol&) = delete;
    SOLQ5_Protocol& operator=(const SOLQ5_Protocol&) = delete;

    StatusCode status = 1;  // 1, or ERR_NO_MEMORY when a buffer is missing
    ProtocolOptions options{};
    SettingsRecord settings{};
    ConnectParams connection{};
    uint32_t activeRetries = 0;
    uint32_t resetCount = 0;
    char* replyBuffer = nullptr;    // kReplyBufferSize bytes, the last reply
    char* receiveBuffer = nullptr;  // kReceiveBufferSize bytes, lent as gReadBuffer
    VornLog* log = nullptr;         // the same pointer as VornSerial::log
};

// set 0 copies the current options out; set 1 checks and takes them
// (zero retry counts are replaced by the defaults in the caller's record).
// 1, ERR_VALUE, or ERR_ARGUMENT for a NULL record.
StatusCode ConfigureProtocol(SOLQ5_Protocol* p, ProtocolOptions* opts, int set);

// Fixed hooks: the program shows no progress and echoes no traffic.
bool ProgressHook(uint32_t total, int32_t done, uint32_t stage);
void EchoHook(const char* text);

// -1 trait not read, else 1 / 0 for the radio (0x1) or cellular modem (0x8) bit.
int HasRadio(const SOLQ5_Protocol* p);
int HasCellModem(const SOLQ5_Protocol* p);

// Connect, login, line speed and release; defined with the connect code.
StatusCode ConnectDevice(SOLQ5_Protocol* p, ConnectParams* request);
StatusCode DeviceLogin(SOLQ5_Protocol* p, char* deviceName, BaudIndex* baudIndex);
StatusCode SetBaudCommand(SOLQ5_Protocol* p, uint32_t baud);
StatusCode DisconnectDevice(SOLQ5_Protocol* p, char quiet);
