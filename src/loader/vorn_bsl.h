// The host side of the instrument's bootstrap loader: the firmware image it
// holds and the framed, checksummed commands that erase and program flash.
#pragma once

#include <cstdint>

#include "loader/bsl_image.h"
#include "loader/bsl_ticore.h"
#include "platform/vorn_status.h"
#include "serial/vorn_log.h"
#include "serial/vorn_serial.h"

constexpr uint32_t kBSLBufferSize = 544;  // commandBuffer and blockBuffer
constexpr uint32_t kBSLReplyMax = 20;     // reply characters; callers give 21 bytes
constexpr uint32_t kBSLMaxValues = 128;
constexpr uint32_t kBSLMaxPayload = 512;
constexpr uint32_t kBSLSegment = 512;  // flash segment in bytes

// The window's progress callback: total, done, phase (1 running, 2 finished),
// kind ('X' erase, 'W' upload). Returns non-zero to go on.
using BSLProgressFn = uint8_t (*)(void* context, uint32_t total, uint32_t done, uint32_t phase, char kind);

class VornBSLHost : public VornSerial {
public:
    explicit VornBSLHost(VornLog* log);
    // Same, from a given image and its expected length and sum (the damage test).
    VornBSLHost(VornLog* log, const BuiltInImage& image, const BuiltInImageFacts& facts);
    ~VornBSLHost();
    VornBSLHost(const VornBSLHost&) = delete;
    VornBSLHost& operator=(const VornBSLHost&) = delete;

    uint32_t loaderVersion = 0;
    char firmwareName[65] = {};
    int32_t imageVersion = 0;
    uint8_t imageKind = 0;
    int32_t status = 0;
    uint32_t imageLength = 0;
    char* imageText = nullptr;
    char* writeCursor = nullptr;
    uint32_t vectors[kVectorCount] = {};
    // log: the base record's member serves as the host's log.
    uint8_t attached = 0;
    uint8_t reportProgress = 0;
    uint32_t tries = 0;
    uint8_t imageOwned = 0;
    char* commandBuffer = nullptr;
    char* blockBuffer = nullptr;

    char* writeLimit = nullptr;        // end of the text under conversion
    BSLProgressFn progress = nullptr;  // NULL: every progress call answers "go on"
    void* progressContext = nullptr;
    uint8_t buildKind = 0;  // the build's target kind (the built-in image's)
    // The digital-sensor forms of the vectors write and the name rule: set
    // by that build's start-up, since this library is one for both builds.
    uint8_t digitalSensorBuild = 0;
};

// The "boot" guard word: four upper-case letters, sent unchanged and never
// logged. BSLSetGuardWord refuses anything else with -11.
StatusCode BSLSetGuardWord(const char* word);
const char* BSLGuardWord();

// Frame (both forms) and address.
StatusCode BSLCommand(VornBSLHost* host, char letter, const uint32_t* values, uint32_t count, char waitChar,
                      char* reply, int32_t* elapsedMs, char address20);
StatusCode BSLCommand(VornBSLHost* host, char letter, const char* payload, uint32_t length, char waitChar, char* reply,
                      int32_t* elapsedMs);
StatusCode BSLSendAddress(VornBSLHost* host, uint32_t address, char address20);
// Builds a frame into buf without sending it: its length, or -10/-11.
int32_t BSLBuildFrame(char* buf, uint32_t size, char letter, const char* payload, uint32_t length);
uint32_t BSLChecksum(char letter, const char* payload, uint32_t length);

// Connection.
StatusCode BSLConnect(VornBSLHost* host, const char* portName, uint32_t loaderBaud, char reportProgress,
                      uint32_t tries);
StatusCode BSLDisconnect(VornBSLHost* host);
StatusCode BSLInvocation(VornBSLHost* host, uint32_t loaderBaud);
StatusCode BSLCheck(VornBSLHost* host, const char* portName, uint32_t baud);
StatusCode BSLHandOff(VornBSLHost* host, PortHandle handle, char* readBuffer, const char* portName, char reportProgress,
                      uint32_t tries);
StatusCode BSLAttach(VornBSLHost* host);
StatusCode BSLHandBack(VornBSLHost* host);

// Erase, upload and restart.
StatusCode BSLEraseINFO(VornBSLHost* host, uint32_t address, uint32_t count, uint32_t step, char address20);
StatusCode BSLEraseFlash(VornBSLHost* host, uint32_t from, uint32_t to, char address20);
StatusCode BSLSendFirmware(VornBSLHost* host, char address20);
StatusCode BSLSendVectors(VornBSLHost* host);

// Firmware files.
StatusCode BSLLoadTIFile(VornBSLHost* host, const char* path);
StatusCode BSLLoadTISection(VornBSLHost* host, uint32_t address, const char* data, const char* end);
StatusCode BSLLoadTIVectors(VornBSLHost* host, uint32_t address, const char* data, const char* end);
StatusCode BSLNameFromFile(VornBSLHost* host, const char* path);
StatusCode BSLWriteTIFile(VornBSLHost* host, const char* path);

// An image read from a file but not yet held: the caller commits it (it
// becomes the held image) or discards it (the held image stays as it was).
struct BSLImage {
    BSLImage() = default;
    ~BSLImage();
    BSLImage(const BSLImage&) = delete;
    BSLImage& operator=(const BSLImage&) = delete;

    char* text = nullptr;
    uint32_t length = 0;
    uint32_t vectors[kVectorCount] = {};
    char name[65] = {};
    uint8_t kind = 0;
    int32_t version = 0;
    uint8_t sensorModel = 0;  // the name's prefix is a digital sensor's model, in either build
};
StatusCode BSLLoadTICandidate(VornBSLHost* host, const char* path, BSLImage* candidate);
void BSLCommitImage(VornBSLHost* host, BSLImage* candidate);
void BSLDiscardImage(BSLImage* candidate);

// Log line for start-up: says when the build carries the stand-in image.
void BSLLogBuiltInImage(VornLog* log);
