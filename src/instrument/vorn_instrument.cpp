#include "instrument/vorn_instrument.h"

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

void NoteNotKept(Vorn_protocol* vp, const char* name) {
    if (!vp || !name || !name[0]) return;
    if ((", " + vp->notKept + ", ").find(", " + std::string(name) + ", ") != std::string::npos) return;
    if (!vp->notKept.empty()) vp->notKept += ", ";
    vp->notKept += name;
}
