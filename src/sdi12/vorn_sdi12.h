// A digital sensor on the SDI-12 bus of the communication device, reached
// through the serial connection the command protocol holds open to that
// device. The device relays each SDI-12 command to the sensor and returns
// the sensor's answer on the same line.
#pragma once

#include <cstdint>

#include "platform/vorn_status.h"
#include "serial/vorn_log.h"
#include "serial/vorn_serial.h"

constexpr uint32_t kSDIReplySize = 128;  // reply buffers, terminator included
constexpr uint32_t kSDIIdentificationMax = 36;
constexpr uint32_t kSDICalibrationMax = 128;
constexpr uint32_t kSDINameSize = 32;
constexpr uint32_t kSDITimeoutMs = 2000;
constexpr uint32_t kSDIAttempts = 5;

class VornSDI12 {
public:
    // The port is not owned: the link never opens or closes it.
    VornSDI12(VornLog* log, VornSerial* port);
    ~VornSDI12();
    VornSDI12(const VornSDI12&) = delete;
    VornSDI12& operator=(const VornSDI12&) = delete;

    char address = 0;
    char identification[kSDIIdentificationMax + 1] = {};
    char x4Calibration[kSDICalibrationMax + 1] = {};
    char xaCalibration[kSDICalibrationMax + 1] = {};
    uint8_t sensorType = 0;  // 0: none determined
    uint32_t sensorVersion = 0;
    VornLog* log = nullptr;
    VornSerial* port = nullptr;
    char reply[kSDIReplySize] = {};
    uint32_t timeoutMs = kSDITimeoutMs;
    uint32_t attempts = kSDIAttempts;
};

// One exchange: `command` is the whole SDI-12 command ("?I!"), sent without
// a CR. `replyLen` gives the capacity of `out` (terminator included) and
// returns the length copied. Result: characters received (> 0), -21 the
// device did not answer the recovery query, -22 no reply within the
// attempts, or a failed write/wait/read passed through. On failure `out` is
// empty and *replyLen is 0. `out`, `replyLen` and `elapsedMs` may be NULL.
// A reply starts at its first character that is not a CR or LF: line ends
// alone are nothing received, and the attempt goes on to the recovery.
StatusCode SDISendCommand(VornSDI12* link, const char* command, char* out, uint32_t* replyLen, int32_t* elapsedMs);

StatusCode SDIReadSensor(VornSDI12* link);
StatusCode SDIGetSensorVersion(VornSDI12* link);
StatusCode SDIGetSensorType(VornSDI12* link);
StatusCode SDIGetSensorCalibration(VornSDI12* link);
StatusCode SDISetSensorAddress(VornSDI12* link, char newAddress);
// NULL text: the stored x4Calibration. A text that would end the SDI-12
// command early ('!' or a control character) is refused with ERR_VALUE.
StatusCode SDISetSensorCalibration(VornSDI12* link, const char* text);
StatusCode SDISetSensorType(VornSDI12* link, char type);
StatusCode SDICheckBinary(VornSDI12* link);
StatusCode SDIInvokeVornBSL(VornSDI12* link);
// `out` receives kSDINameSize characters: the name, zero-filled.
void SDISensorName(uint8_t type, char* out);
