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

void NoteNotKept(Vorn_protocol* vp, const char* name) {
    if (!vp || !name || !name[0]) return;
    const std::string n(name);
    size_t at = 0;
    while ((at = vp->notKept.find(n, at)) != std::string::npos) {
        const size_t end = at + n.size();
        const bool starts = at == 0 || vp->notKept.compare(at - 2, 2, ", ") == 0;
        const bool ends = end == vp->notKept.size() || vp->notKept.compare(end, 2, ", ") == 0;
        if (starts && ends) return;
        at = end;
    }
    if (!vp->notKept.empty()) vp->notKept += ", ";
    vp->notKept += n;
}
