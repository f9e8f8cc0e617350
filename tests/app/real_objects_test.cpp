// The binding of the window to the real lower objects.
#include "app/real_objects.h"

#include <gtest/gtest.h>

#include "app_fixture.h"
#include "serial/comm_port_enum.h"

namespace {

TEST(RealObjects, BuiltInImageOnTheOneLogAndThePortList) {
    TempHome home;
    std::filesystem::create_directories(home.Data());
    const std::string path = home.Data() + "/log.txt";
    // The objects are built on this log, and the file is read afterward to check what they wrote
    // at start-up.
    VornLog log(path.c_str(), LOG_ERROR, 0);
    RealAppObjects objects;
    EXPECT_NE(objects.CreateInstrumentOps(&log), nullptr);
    EXPECT_NE(objects.CreateLoaderHost(&log), nullptr);
    EXPECT_EQ(objects.LoaderStatus(), 0);
    EXPECT_EQ(objects.LoaderImageName(), "OS4 2.02");
    EXPECT_EQ(objects.LoaderImageLength(), 240166u);
    // The stand-in image says so in the log at start-up.
    EXPECT_NE(ReadFile(path).find("stand-in image"), std::string::npos);

    // count goes in as the table's capacity of 16 and must come back no larger.
    CommPortEntry table[16] = {};
    uint32_t count = 16;
    VornSerial forLog{};
    EXPECT_GE(objects.ListPorts(&forLog, table, &count, 0), 0);
    EXPECT_LE(count, 16u);
}

// A default-built object that never created a host reports ERR_NO_MEMORY and an empty image name.
TEST(RealObjects, NoHostCountsAsOutOfMemory) {
    const RealAppObjects objects;
    EXPECT_EQ(objects.LoaderStatus(), ERR_NO_MEMORY);
    EXPECT_EQ(objects.LoaderImageName(), "");
}

}  // namespace
