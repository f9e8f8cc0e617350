// The status line while a run waits for the data folder's lock: it says so
// while the wait lasts, shown even where the run had hidden the line (the
// take-back after a failed run), and afterwards shows what it showed before.
#include "app/lock_wait_status.h"

#include <gtest/gtest.h>

#include <string>

#include "app/update_texts.h"
#include "app_fixture.h"
#include "instrument/settings/lock.h"
#include "sim/pump_watch.h"

namespace {

struct ShownCase {
    const char* what;
    std::string text;
    bool visible;
};

TEST(LockWaitStatus, SaysItWaitsThenShowsWhatItShowed) {
    TempHome home;
    const std::string path = home.Root() + "/Ostrale 4.settings.txt";
    const ShownCase cases[] = {
        {"a step's status", SavingSettingsStatus("Ostrale 4"), true},
        {"the line hidden after a failure", ConnectingStatus("Ostrale 4"), false},
    };
    for (const ShownCase& c : cases) {
        SCOPED_TRACE(c.what);
        FakeView view;
        FakePump pump;
        view.SetLabel(LabelId::Status, c.text);
        view.SetLabelVisible(LabelId::Status, c.visible);
        SettingsFolderLock other(path.c_str());
        ASSERT_TRUE(other.ok());
        int waitingPumps = 0;
        sim::PumpWatch watch;
        watch.each = [&] {
            waitingPumps +=
                view.labels[LabelId::Status] == kWaitingForFolderStatus && view.labelVisible[LabelId::Status];
        };
        {
            const LockWaitStatus status(view, pump);
            SettingsFolderLock lock(path.c_str(), 100);
            EXPECT_FALSE(lock.ok());
            EXPECT_EQ(view.labels[LabelId::Status], c.text);
            EXPECT_EQ(view.labelVisible[LabelId::Status], c.visible);
            EXPECT_GE(pump.processed, 1) << "the waiting status is painted at once";
        }
        EXPECT_GE(waitingPumps, 5) << "the window's messages pumped while it says it waits";

        // Without one set up, nobody is told.
        pump.processed = 0;
        SettingsFolderLock lock(path.c_str(), 50);
        EXPECT_EQ(view.labels[LabelId::Status], c.text);
        EXPECT_EQ(pump.processed, 0);
    }
}

}  // namespace
