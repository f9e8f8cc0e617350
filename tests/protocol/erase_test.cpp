/*
 * Checks EraseData on simulated loggers whose erase handling and shared DeviceClock state come
 * from sim::AddErase. Each case builds an EraseBench, may script one command to repeat its answer
 * on every attempt, and sets whether the data flash fails. It then checks the status, how many
 * "yes" confirmations reached the simulator, whether the erase counter moved, a log line, and that
 * deviceName is left unchanged. Every identity failure in the table sends no "yes".
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "protocol/device_clock.h"
#include "protocol/identification.h"
#include "protocol_fixture.h"
#include "sim/sim_clock.h"
#include "sim/sim_instrument_profiles.h"

namespace {

using ptest::Connected;
using sim::Step;

// A connected logger whose name the connect (or the restore) left in the record.
struct EraseBench {
    // Fills the settings as a connect would: the firmware flag and model come from the profile,
    // and the reference name is copied with room kept for its terminator.
    EraseBench(sim::Profile profile, const char* reference)
        : c(std::move(profile)), clock(std::make_shared<sim::DeviceClock>()) {
        sim::AddErase(*c.inst, clock);
        EXPECT_TRUE(c.open());
        c.proto.settings.newFirmware = c.inst->profile.newFirmware;
        c.proto.settings.modelCode = c.inst->profile.newFirmware ? MODEL_QR50 : MODEL_QR5;
        std::strncpy(c.proto.settings.deviceName, reference, sizeof c.proto.settings.deviceName - 1);
    }
    // Reads the counter under the simulator's lock, since the clock is shared with the simulator.
    int erased() {
        return c.sim.locked([&] { return clock->erased; });
    }
    Connected c;
    std::shared_ptr<sim::DeviceClock> clock;
};

// A show report with no ID line, so the device name read back is empty.
sim::Profile OldWithoutId() {
    sim::Profile p = sim::OldQr5Profile();
    p.showReport = "Version: 1.12\rRadio: 2\rWake: 15\rResets: 7";
    return p;
}

// yes is the expected count of "yes" writes; an empty key means no command is scripted.
struct EraseCase {
    const char* name;
    sim::Profile (*profile)();
    const char* reference;
    const char* key;  // scripted command, empty: none
    std::vector<Step> steps;
    bool dataFlashFail;
    StatusCode result;
    size_t yes;
    const char* logLine;
};

// "QR50SIMX" against "QR50SIM" is a mismatch because the first eight characters differ. A refused
// "yes" is sent three times and reads as ERR_DATA_MEMORY, while a "Busy" answer gives
// ERR_UNEXPECTED_REPLY after one write.
TEST(EraseData, ChecksTheIdentityThenErases) {
    const EraseCase cases[] = {
        {"same name", sim::Qr50Profile, "QR50SIM", "", {}, false, 1, 1, "InitializeDevice erased device data"},
        {"old firmware, same name",
         sim::OldQr5Profile,
         "OLDQR5",
         "",
         {},
         false,
         1,
         1,
         "InitializeDevice erased device data"},
        {"other name",
         sim::Qr50Profile,
         "OTHER",
         "",
         {},
         false,
         ERR_IDENTITY,
         0,
         "EraseData: Identity mismatch. Class: OTHER, Device: QR50SIM"},
        {"no reference name", sim::Qr50Profile, "", "", {}, false, ERR_IDENTITY, 0, "EraseData: Identity mismatch"},
        {"logger without a name",
         sim::Qr50Profile,
         "QR50SIM",
         "get -i",
         {Step::raw("\r\r>")},
         false,
         ERR_IDENTITY,
         0,
         "EraseData failed checking the identity of device (error -36)"},
        {"name read refused",
         sim::Qr50Profile,
         "QR50SIM",
         "get -i",
         {Step::body("?")},
         false,
         ERR_IDENTITY,
         0,
         "EraseData failed checking the identity of device"},
        {"old report without ID",
         OldWithoutId,
         "OLDQR5",
         "",
         {},
         false,
         ERR_IDENTITY,
         0,
         "EraseData: Identity mismatch. Class: OLDQR5, Device: "},
        {"only the first 8 characters count",
         sim::Qr50Profile,
         "QR50SIM",
         "get -i",
         {Step::body("QR50SIMX")},
         false,
         ERR_IDENTITY,
         0,
         "Identity mismatch"},
        {"broken data memory",
         sim::Qr50Profile,
         "QR50SIM",
         "",
         {},
         true,
         ERR_DATA_MEMORY,
         1,
         "EraseData failed due to a broken DataFlash"},
        {"erase refused",
         sim::Qr50Profile,
         "QR50SIM",
         "yes",
         {Step::body("?")},
         false,
         ERR_DATA_MEMORY,
         3,
         "EraseData failed due to a broken DataFlash"},
        {"other reply",
         sim::Qr50Profile,
         "QR50SIM",
         "yes",
         {Step::body("Busy")},
         false,
         ERR_UNEXPECTED_REPLY,
         1,
         "EraseData failed with error -30"},
    };
    for (const EraseCase& k : cases) {
        SCOPED_TRACE(k.name);
        EraseBench b(k.profile(), k.reference);
        b.c.withInst([&](sim::TextInstrument& i) {
            if (*k.key) i.script(k.key, k.steps, true);
        });
        // Set under the simulator's lock, matching how erased() reads the clock.
        b.c.sim.locked([&] { b.clock->dataFlashFail = k.dataFlashFail; });
        EXPECT_EQ(EraseData(&b.c.proto), k.result);
        EXPECT_EQ(b.c.sim.count("yes"), k.yes);
        // The erase counter moves only when the status is 1.
        EXPECT_EQ(b.erased(), k.result == 1 ? 1 : 0);
        EXPECT_NE(b.c.logText().find(k.logLine), std::string::npos) << b.c.logText();
        // The identity is read, never changed.
        EXPECT_STREQ(b.c.proto.settings.deviceName, k.reference);
    }
}

}  // namespace
