// The stand-ins for the registry key and the application-data folder.
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/app_paths.h"
#include "app/preferences.h"
#include "app_fixture.h"

namespace {

TEST(Preferences, ValuesAndTheirTypes)
{
    TempHome home;
    home.WritePrefs("FindAllComms=2\nVerboseLog=yes\nCommPort=ttyUSB3\r\nbroken line\n=x\n");
    const PreferenceStore store(home.PrefsFile());
    EXPECT_EQ(store.ReadBool("FindAllComms"), std::optional<bool>(true));  // any integer but 0
    EXPECT_EQ(store.ReadBool("VerboseLog"), std::nullopt);               // not an integer: missing
    EXPECT_EQ(store.ReadString("CommPort"), std::optional<std::string>("ttyUSB3"));
    EXPECT_EQ(store.ReadString("Missing"), std::nullopt);

    const Preferences p = LoadPreferences(home.PrefsFile());
    EXPECT_TRUE(p.findAllComms);
    EXPECT_FALSE(p.verboseLog);
    EXPECT_EQ(p.commPort, std::optional<std::string>("ttyUSB3"));
}

TEST(Preferences, MissingFileAndFolderAreCreatedAtSave)
{
    TempHome home;
    const Preferences p = LoadPreferences(home.PrefsFile());
    EXPECT_FALSE(p.findAllComms);
    EXPECT_FALSE(p.verboseLog);
    EXPECT_FALSE(p.commPort.has_value());
    ASSERT_TRUE(SavePreferences(home.PrefsFile(), true, false, "ttyS1"));
    EXPECT_EQ(ReadFile(home.PrefsFile()), "CommPort=ttyS1\nFindAllComms=1\nVerboseLog=0\n");
    const Preferences q = LoadPreferences(home.PrefsFile());
    EXPECT_TRUE(q.findAllComms);
    EXPECT_EQ(q.commPort, std::optional<std::string>("ttyS1"));
}

TEST(Preferences, AValueCannotAddLines)
{
    TempHome home;
    ASSERT_TRUE(SavePreferences(home.PrefsFile(), false, false, "ttyS1\nVerboseLog=1"));
    EXPECT_EQ(LoadPreferences(home.PrefsFile()).verboseLog, false);
    EXPECT_EQ(LoadPreferences(home.PrefsFile()).commPort, std::optional<std::string>("ttyS1VerboseLog=1"));
}

TEST(Preferences, NoConfigFolderMeansDefaultsAndNoWrite)
{
    EXPECT_EQ(PreferencesPath(""), "");
    EXPECT_FALSE(LoadPreferences("").commPort.has_value());
    EXPECT_FALSE(SavePreferences("", true, true, "x"));
}

TEST(Paths, DataFolderUnderTheXdgDataFolder)
{
    TempHome home;
    EXPECT_EQ(ResolveDataFolder(home.Data(), home.Program()), home.DataFolder());
    EXPECT_TRUE(std::filesystem::is_directory(home.DataFolder()));
    EXPECT_EQ(ResolveDataFolder("", home.Program()), home.Program());
    EXPECT_EQ(ErrorFilePath(home.DataFolder(), "Ostrale 4 Firmware Updater"),
              home.DataFolder() + "/Ostrale 4 Firmware Updater.errors.txt");
    EXPECT_EQ(SettingsFilePath("/d", "Ostrale 4"), "/d/Ostrale 4.settings.txt");
    EXPECT_EQ(JoinPath("/a/", "b"), "/a/b");
    EXPECT_EQ(FolderOf("/opt/vorn/vornbsl"), "/opt/vorn");
    EXPECT_EQ(FolderOf("vornbsl"), ".");
    EXPECT_EQ(FileNameOf("/x/y/OS4 2-02.txt"), "OS4 2-02.txt");
}

TEST(Paths, EnvironmentFolders)
{
    const char* keys[] = {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"};
    std::string saved[3];
    bool had[3];
    for (int i = 0; i < 3; ++i) {
        const char* v = std::getenv(keys[i]);
        had[i] = v != nullptr;
        saved[i] = v ? v : "";
    }
    setenv("HOME", "/home/u", 1);
    setenv("XDG_CONFIG_HOME", "/cfg", 1);
    setenv("XDG_DATA_HOME", "relative/data", 1);  // not absolute: ignored
    UserFolders f = UserFoldersFromEnvironment();
    EXPECT_EQ(f.configHome, "/cfg");
    EXPECT_EQ(f.dataHome, "/home/u/.local/share");
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("HOME");
    f = UserFoldersFromEnvironment();
    EXPECT_EQ(f.configHome, "");
    EXPECT_EQ(f.dataHome, "");
    EXPECT_EQ(PreferencesPath("/cfg"), "/cfg/Velquor Devices, Inc/VornBSL.conf");
    for (int i = 0; i < 3; ++i) {
        if (had[i])
            setenv(keys[i], saved[i].c_str(), 1);
        else
            unsetenv(keys[i]);
    }
}

}  // namespace
