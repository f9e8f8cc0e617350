/*
 * Makes the instrument operations and the loader host on demand, keeps each in a unique_ptr, and
 * reports the loader's status, image name and length from the held host. ListPorts passes straight
 * to CommPortEnum.
 */
#include "app/real_objects.h"

#include <new>

#include "instrument/vorn_instrument.h"
#include "loader/vorn_bsl.h"
#include "serial/comm_port_enum.h"

RealAppObjects::RealAppObjects() = default;
RealAppObjects::~RealAppObjects() = default;

Vorn_protocol* RealAppObjects::CreateInstrumentOps(VornLog* log) {
    // With nothrow new, a failed allocation leaves ops_ null and returns null. A second call
    // destroys the earlier object.
    ops_.reset(new (std::nothrow) Vorn_protocol(log));
    return ops_.get();
}

VornBSLHost* RealAppObjects::CreateLoaderHost(VornLog* log) {
    host_.reset(new (std::nothrow) VornBSLHost(log));
    if (host_) BSLLogBuiltInImage(log);
    return host_.get();
}

StatusCode RealAppObjects::LoaderStatus() const { return host_ ? host_->status : ERR_NO_MEMORY; }

std::string RealAppObjects::LoaderImageName() const {
    if (!host_) return {};
    const char* name = host_->firmwareName;
    size_t n = 0;
    while (n < sizeof host_->firmwareName && name[n]) ++n;
    return std::string(name, n);
}

uint32_t RealAppObjects::LoaderImageLength() const { return host_ ? host_->imageLength : 0; }

StatusCode RealAppObjects::ListPorts(VornSerial* forLog, CommPortEntry* table, uint32_t* count, char probeAll) {
    return CommPortEnum(forLog, table, count, probeAll);
}
