// The data folder's lock: one holder at a time, a bounded wait for the
// other, and a folder where no lock file can be made is no reason to stop.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "settings_fixture.h"

namespace {

TEST(SettingsLock, OneHolderAtATimeAndABoundedWait) {
    itest::TempDir dir{"vorn-lock"};
    const std::string path = dir.file("Ostrale 4.settings.txt");
    SettingsFolderLock first(path.c_str());
    ASSERT_TRUE(first.ok());
    EXPECT_TRUE(std::filesystem::exists(dir.file(kSettingsLockName)));
    struct stat st{};
    ASSERT_EQ(stat(dir.file(kSettingsLockName).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    SettingsFolderLock second(path.c_str(), 50);
    EXPECT_FALSE(second.ok()) << "held by the first";
    EXPECT_EQ(second.error(), EWOULDBLOCK);
    first.release();
    EXPECT_TRUE(second.relock());

    // Nothing can be written where the folder is missing: nothing there can
    // change under us either.
    SettingsFolderLock nowhere(dir.file("missing/Ostrale 4.settings.txt").c_str(), 50);
    EXPECT_TRUE(nowhere.ok());
    EXPECT_EQ(nowhere.error(), ENOENT);
}

}  // namespace
