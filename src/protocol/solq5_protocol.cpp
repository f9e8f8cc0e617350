/*
 * Builds and tears down the protocol record, lets callers read or replace its options, and answers
 * trait queries from the settings already read. The constructor allocates both buffers and lends
 * the receive buffer through gReadBuffer. The destructor disconnects, closes a port still open and
 * withdraws that loan before freeing the buffers.
 */
#include "protocol/solq5_protocol.h"

#include <cstring>
#include <new>

// Index 2 gives 9600 and index 9 gives 0; the range check keeps a negative or too large index out
// of kBaudTable.
uint32_t BaudFromIndex(int index) {
    if (index < 0 || index >= kBaudTableSize) return 0;
    return kBaudTable[index];
}

SOLQ5_Protocol::SOLQ5_Protocol(VornLog* logPtr) {
    status = 1;
    options = ProtocolOptions{};
    options.serialRetries = kDefaultSerialRetries;
    options.radioRetries = kDefaultRadioRetries;
    log = logPtr;
    VornSerial::log = logPtr;
    connection.linkKind = 0;
    resetCount = 0;
    activeRetries = 0;
    // A failed allocation sets status to ERR_NO_MEMORY, but construction still completes, so
    // status is the only sign of it.
    replyBuffer = new (std::nothrow) char[kReplyBufferSize];
    if (replyBuffer)
        replyBuffer[0] = 0;
    else
        status = ERR_NO_MEMORY;
    receiveBuffer = new (std::nothrow) char[kReceiveBufferSize];
    if (receiveBuffer)
        std::memset(receiveBuffer, 0, kReceiveBufferSize);
    else
        status = ERR_NO_MEMORY;
    // gReadBuffer points at this record's buffer, or is null when that allocation failed.
    gReadBuffer = receiveBuffer;
    ownsBuffer = 0;
    handle = kClosedPort;
    baud = 0;
    portName[0] = 0;
}

SOLQ5_Protocol::~SOLQ5_Protocol() {
    if (connection.linkKind != 0) {
        options.keepPortOpen = 0;
        DisconnectDevice(this, 0);
    }
    // A port still open here (a connect that never completed) is closed so
    // the handle does not outlive the record.
    if (handle != kClosedPort) VSClose(this);
    // Only a loan this record made is withdrawn; a gReadBuffer pointing elsewhere is left as it
    // is.
    if (gReadBuffer == receiveBuffer) gReadBuffer = nullptr;
    delete[] replyBuffer;
    delete[] receiveBuffer;
    replyBuffer = nullptr;
    receiveBuffer = nullptr;
}

StatusCode ConfigureProtocol(SOLQ5_Protocol* p, ProtocolOptions* opts, int set) {
    if (!p || !opts) return ERR_ARGUMENT;
    if (set == 0) {
        *opts = p->options;
        return 1;
    }
    if (set != 1) return ERR_VALUE;
    // Checked before the zero defaults: 13 retries fails, while 0 becomes 3 or 5. The defaults are
    // written into the caller's record even when the echo or wait check then fails.
    if (opts->serialRetries > kMaxRetries || opts->radioRetries > kMaxRetries) return ERR_VALUE;
    if (opts->serialRetries == 0) opts->serialRetries = kDefaultSerialRetries;
    if (opts->radioRetries == 0) opts->radioRetries = kDefaultRadioRetries;
    if (opts->echoLevel < 0 || opts->echoLevel > 3 || opts->extraWaitMs > kMaxExtraWaitMs) return ERR_VALUE;
    p->options = *opts;
    // activeRetries is seeded only while it is zero; a count already running is left alone.
    if (p->activeRetries == 0) p->activeRetries = p->options.serialRetries;
    return 1;
}

bool ProgressHook(uint32_t, int32_t, uint32_t) { return true; }

void EchoHook(const char*) {}

static int TraitBit(const SOLQ5_Protocol* p, int32_t bit) {
    // Example: trait 0x4009 gives 1 for both bits, 0x4000 gives 0 for both, and 0x0009 without
    // TRAIT_KNOWN gives -1.
    if (!p || !(p->settings.trait & TRAIT_KNOWN)) return -1;
    return (p->settings.trait & bit) ? 1 : 0;
}

int HasRadio(const SOLQ5_Protocol* p) { return TraitBit(p, TRAIT_RADIO); }

int HasCellModem(const SOLQ5_Protocol* p) { return TraitBit(p, TRAIT_CELL_MODEM); }
