// The stand-ins for the registry key and the application-data folder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>

#include "app/app_paths.h"
#include "app/preferences.h"
#include "app_fixture.h"

namespace {

// The CommPort line ends in CRLF, yet ReadString returns ttyUSB3 without the carriage return; the
// line without '=' and the line with an empty key leave the valid keys' values as they are.
TEST(Preferences, ValuesAndTheirTypes) {
    TempHome home;
    home.WritePrefs("FindAllComms=2\nVerboseLog=yes\nCommPort=ttyUSB3\r\nbroken line\n=x\n");
    const PreferenceStore store(home.PrefsFile());
    EXPECT_EQ(store.ReadBool("FindAllComms"), std::optional<bool>(true));  // any integer but 0
    EXPECT_EQ(store.ReadBool("VerboseLog"), std::nullopt);                 // not an integer: missing
    EXPECT_EQ(store.ReadString("CommPort"), std::optional<std::string>("ttyUSB3"));
    EXPECT_EQ(store.ReadString("Missing"), std::nullopt);

    // LoadPreferences maps the same file onto a Preferences struct, where a key that ReadBool
    // reports as missing becomes false, so VerboseLog=yes ends as false.
    const Preferences p = LoadPreferences(home.PrefsFile());
    EXPECT_TRUE(p.findAllComms);
    EXPECT_FALSE(p.verboseLog);
    EXPECT_EQ(p.commPort, std::optional<std::string>("ttyUSB3"));
}

TEST(Preferences, MissingFileAndFolderAreCreatedAtSave) {
    TempHome home;
    // With no file yet, the load yields all-false flags and no port.
    const Preferences p = LoadPreferences(home.PrefsFile());
    EXPECT_FALSE(p.findAllComms);
    EXPECT_FALSE(p.verboseLog);
    EXPECT_FALSE(p.commPort.has_value());
    // The save creates the folder and the file; in a new file the keys come in the order shown,
    // with the booleans written as 1 and 0.
    ASSERT_TRUE(SavePreferences(home.PrefsFile(), true, false, "ttyS1"));
    EXPECT_EQ(ReadFile(home.PrefsFile()), "CommPort=ttyS1\nFindAllComms=1\nVerboseLog=0\n");
    const Preferences q = LoadPreferences(home.PrefsFile());
    EXPECT_TRUE(q.findAllComms);
    EXPECT_EQ(q.commPort, std::optional<std::string>("ttyS1"));
}

TEST(Preferences, AValueCannotAddLines) {
    TempHome home;
    // Written as is, the newline inside the port value would start a VerboseLog=1 line; the loads
    // below show the newline is dropped, leaving one CommPort value and VerboseLog false.
    ASSERT_TRUE(SavePreferences(home.PrefsFile(), false, false, "ttyS1\nVerboseLog=1"));
    EXPECT_EQ(LoadPreferences(home.PrefsFile()).verboseLog, false);
    EXPECT_EQ(LoadPreferences(home.PrefsFile()).commPort, std::optional<std::string>("ttyS1VerboseLog=1"));
}

TEST(Preferences, NoConfigFolderMeansDefaultsAndNoWrite) {
    // An empty config folder gives an empty path, and both load and save treat that empty path as
    // no file.
    EXPECT_EQ(PreferencesPath(""), "");
    EXPECT_FALSE(LoadPreferences("").commPort.has_value());
    EXPECT_FALSE(SavePreferences("", true, true, "x"));
}

// What may sit in the preferences file's place: each is refused without
// blocking or growing, counts as "no preferences", and is left as it is by
// the save at close.
struct RefusedCase {
    const char* what;
    // Puts the object at the preferences path; it runs after the folder exists.
    std::function<void(const std::string& path)> make;
};

class PreferencesRefused : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(PreferencesRefused, CountsAsMissingAndIsNotReplaced) {
    TempHome home;
    // The folder must exist first, since symlink, mkfifo and the stream writes do not create
    // parent folders.
    std::filesystem::create_directories(FolderOf(home.PrefsFile()));
    GetParam().make(home.PrefsFile());
    struct stat before {};
    // lstat rather than stat records the link itself and not /dev/zero; its inode and mode are
    // compared after the save.
    ASSERT_EQ(::lstat(home.PrefsFile().c_str(), &before), 0);

    // A reader that blocked on a FIFO would be let go after 5 s; the load
    // must be done long before.
    std::atomic<bool> done{false};
    // If the load is still running after 5 s, opening the path for writing lets a reader blocked
    // opening a FIFO go on; for the other objects the open fails or closes at once.
    std::thread unblock([&] {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!done && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!done) {
            // O_NONBLOCK keeps this open from blocking in turn when no reader is waiting on a
            // FIFO.
            const int fd = ::open(home.PrefsFile().c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) ::close(fd);
        }
    });
    const auto start = std::chrono::steady_clock::now();
    const Preferences p = LoadPreferences(home.PrefsFile());
    const auto took = std::chrono::steady_clock::now() - start;
    done = true;
    unblock.join();
    // The 4 s bound is below the watchdog's 5 s, so a load freed only by the watchdog fails here.
    EXPECT_LT(took, std::chrono::seconds(4)) << "the load blocked";
    EXPECT_FALSE(p.findAllComms);
    EXPECT_FALSE(p.commPort.has_value());
    EXPECT_FALSE(p.accessCode.has_value());

    // The save must fail rather than replace the object; the equal inode and mode below show it
    // was left untouched.
    EXPECT_FALSE(SavePreferences(home.PrefsFile(), true, true, "ttyS1"));
    struct stat after {};
    ASSERT_EQ(::lstat(home.PrefsFile().c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PreferencesRefused,
    ::testing::Values(RefusedCase{"LinkToDevZero",
                                  [](const std::string& p) { ASSERT_EQ(::symlink("/dev/zero", p.c_str()), 0); }},
                      RefusedCase{"Fifo", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
                      RefusedCase{"OneMegabyteLine",
                                  [](const std::string& p) {
                                      std::ofstream(p, std::ios::binary)
                                          << "CommPort=" << std::string(1 << 20, 'x') << "\n";
                                  }},
                      RefusedCase{"JustOverTheLimit",
                                  [](const std::string& p) {
                                      std::ofstream out(p, std::ios::binary);
                                      out << "CommPort=ttyS3\n";
                                      // "CommPort=ttyS3\n" is 15 bytes, so with kMaxFileBytes of
                                      // '#' the file is 15 bytes over the limit.
                                      out << std::string(PreferenceStore::kMaxFileBytes, '#');
                                  }},
                      RefusedCase{"Folder", [](const std::string& p) { std::filesystem::create_directories(p); }}),
    [](const ::testing::TestParamInfo<RefusedCase>& param) { return std::string(param.param.what); });

TEST(Preferences, LongLinesAreSkippedAtTheLimitTheFileIsRead) {
    TempHome home;
    // The key and '=' add 9 characters, so this line is longer than kMaxLine.
    std::string text = "CommPort=" + std::string(PreferenceStore::kMaxLine, 'x') + "\nVerboseLog=1\n";
    // The '#' padding and final newline make the file exactly kMaxFileBytes long, the size checked
    // next, so the file is still read and only the long line is skipped.
    text += std::string(PreferenceStore::kMaxFileBytes - text.size() - 1, '#') + "\n";
    ASSERT_EQ(text.size(), PreferenceStore::kMaxFileBytes);
    home.WritePrefs(text);
    const Preferences p = LoadPreferences(home.PrefsFile());
    // The overlong CommPort line is skipped, while the VerboseLog line after it still counts.
    EXPECT_FALSE(p.commPort.has_value());
    EXPECT_TRUE(p.verboseLog);
}

TEST(Preferences, SaveKeepsCommentsAndUnknownKeysAndIsPrivate) {
    TempHome home;
    home.WritePrefs(
        "# set by the service desk\nAccessCode=*1234\r\nCommPort=ttyS0\n\nLoaderGuardWord=ABCD\n"
        "VerboseLog=1\n");
    ::chmod(home.PrefsFile().c_str(), 0644);
    const mode_t old = ::umask(0);  // the mode must not depend on the umask
    const bool saved = SavePreferences(home.PrefsFile(), true, false, "ttyUSB0");
    ::umask(old);
    ASSERT_TRUE(saved);
    // Every line keeps its place and its own ending; CommPort and VerboseLog change in place, and
    // FindAllComms, absent before, is added at the end.
    EXPECT_EQ(ReadFile(home.PrefsFile()),
              "# set by the service desk\nAccessCode=*1234\r\nCommPort=ttyUSB0\n\nLoaderGuardWord=ABCD\n"
              "VerboseLog=0\nFindAllComms=1\n");
    struct stat st {};
    ASSERT_EQ(::stat(home.PrefsFile().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    const Preferences p = LoadPreferences(home.PrefsFile());
    EXPECT_EQ(p.accessCode, std::optional<std::string>("*1234"));
    EXPECT_EQ(p.loaderGuardWord, std::optional<std::string>("ABCD"));
    // No temporary file is left beside it.
    size_t files = 0;
    // Only regular files are counted, so any file left beside the preferences file would raise the
    // count above 1.
    for (const auto& e : std::filesystem::directory_iterator(FolderOf(home.PrefsFile())))
        files += e.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 1u);
}

TEST(Paths, DataFolderUnderTheXdgDataFolder) {
    TempHome home;
    // ResolveDataFolder also creates the folder, as the is_directory check shows; with an empty
    // data path it returns its second argument.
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

TEST(Paths, EnvironmentFolders) {
    const char* keys[] = {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"};
    std::string saved[3];
    bool had[3];
    // Records each variable and whether it was set, so the end of the test can restore it or unset
    // it.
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
    // The relative XDG_DATA_HOME is ignored, so the data folder falls back to HOME plus
    // /.local/share.
    EXPECT_EQ(f.dataHome, "/home/u/.local/share");
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("HOME");
    f = UserFoldersFromEnvironment();
    // With HOME and XDG_CONFIG_HOME unset, and XDG_DATA_HOME still relative, both folders come out
    // empty.
    EXPECT_EQ(f.configHome, "");
    EXPECT_EQ(f.dataHome, "");
    // PreferencesPath appends a fixed subfolder and file name to the config folder.
    EXPECT_EQ(PreferencesPath("/cfg"), "/cfg/Velquor Devices, Inc/VornBSL.conf");
    for (int i = 0; i < 3; ++i) {
        if (had[i])
            setenv(keys[i], saved[i].c_str(), 1);
        else
            unsetenv(keys[i]);
    }
}

}  // namespace
