// The lower objects for real: the instrument operations, the loader host with
// the built-in image, and the machine's port list.
#pragma once

#include <memory>

#include "app/main_view.h"

class RealAppObjects : public AppObjects {
public:
    RealAppObjects();
    ~RealAppObjects() override;

    Vorn_protocol* CreateInstrumentOps(VornLog* log) override;
    VornBSLHost* CreateLoaderHost(VornLog* log) override;
    StatusCode LoaderStatus() const override;
    std::string LoaderImageName() const override;
    uint32_t LoaderImageLength() const override;
    StatusCode ListPorts(VornSerial* forLog, CommPortEntry* table, uint32_t* count, char probeAll) override;

private:
    // Built once and kept until the program ends, as the window expects.
    std::unique_ptr<Vorn_protocol> ops_;
    std::unique_ptr<VornBSLHost> host_;
};
