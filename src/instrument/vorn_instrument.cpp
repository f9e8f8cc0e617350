#include "instrument/vorn_instrument.h"

#include <cstring>
#include <new>

#include "sdi12/vorn_sdi12.h"

Vorn_protocol::Vorn_protocol(VornLog* logPtr) : log(logPtr) {
    // The window expects a usable object; an allocation failure here ends the
    // program like any other out-of-memory at start-up.
    protocol = new SOLQ5_Protocol(logPtr);
    protocol->handle = kClosedPort;
    sensorLink = new VornSDI12(logPtr, protocol);
}

Vorn_protocol::~Vorn_protocol() {
    RecordSetClear(&userRecords);
    RecordSetClear(&eqnRecords);
    delete protocol;  // closes an open link first
    protocol = nullptr;
    delete sensorLink;
    sensorLink = nullptr;
}

namespace {

void AddName(std::string* list, const char* name) {
    if ((", " + *list + ", ").find(", " + std::string(name) + ", ") != std::string::npos) return;
    if (!list->empty()) *list += ", ";
    *list += name;
}

}  // namespace

void NoteNotKept(Vorn_protocol* vp, const char* name) {
    if (!vp || !name || !name[0]) return;
    AddName(&vp->notKept, name);
}

void NoteNotSealed(Vorn_protocol* vp, const char* name) {
    if (!vp || !name || !name[0]) return;
    AddName(&vp->notKept, name);
    AddName(&vp->notSealed, name);
}

void VPForgetInstrument(Vorn_protocol* vp) {
    if (!vp) return;
    // The logger record may hold an access-point password and a key.
    explicit_bzero(&vp->loggerSettings, sizeof vp->loggerSettings);
    vp->loggerSettings = SettingsRecord{};
    vp->instSettings = InstrumentSettings{};
    vp->kind = KIND_UNKNOWN;
    vp->deviceType = DeviceTypeRecord{};
    vp->settingsCaptured = 0;
    RecordSetClear(&vp->userRecords);
    RecordSetClear(&vp->eqnRecords);
    vp->savedMask = 0;
    vp->notKept.clear();
    vp->notSealed.clear();
    vp->reportedEmpty = 0;
    if (VornSDI12* link = vp->sensorLink) {
        // A file without a usable address keeps whatever the link holds.
        link->address = 0;
        std::memset(link->identification, 0, sizeof link->identification);
        std::memset(link->x4Calibration, 0, sizeof link->x4Calibration);
        std::memset(link->xaCalibration, 0, sizeof link->xaCalibration);
        link->sensorType = 0;
        link->sensorVersion = 0;
        std::memset(link->reply, 0, sizeof link->reply);
    }
}
