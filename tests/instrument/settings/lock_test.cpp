// The data folder's lock: one holder at a time, a wait measured by the
// clock, and a lock file that cannot be opened or locked is a lock not had:
// the capture, the restore's read, the removal and the take-back then leave
// the folder as it is and say which lock file and why.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "instrument/settings/earlier.h"
#include "instrument/settings/fixture.h"
#include "platform/sys_error.h"

namespace {

namespace fs = std::filesystem;
using itest::FileOf;
using itest::Line;
using itest::Slurp;
using itest::WriteText;

long ElapsedMs(std::chrono::steady_clock::time_point since) {
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since).count());
}

TEST(SettingsLock, OneHolderAtATimeAndAWaitByTheClock) {
    itest::TempDir dir{"vorn-lock"};
    const std::string path = dir.file("Ostrale 4.settings.txt");
    SettingsFolderLock first(path.c_str());
    ASSERT_TRUE(first.ok());
    EXPECT_EQ(first.lockPath(), dir.file(kSettingsLockName));
    struct stat st {};
    ASSERT_EQ(stat(dir.file(kSettingsLockName).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // Held for the whole wait: it gives up once the wait has passed.
    const auto start = std::chrono::steady_clock::now();
    SettingsFolderLock second(path.c_str(), 300);
    const long waited = ElapsedMs(start);
    EXPECT_FALSE(second.ok()) << "held by the first";
    EXPECT_EQ(second.error(), EWOULDBLOCK);
    EXPECT_GE(waited, 300);
    EXPECT_LT(waited, 300 + 20000) << "the wait is bounded";

    // Let go during the wait: the waiting one has it.
    std::thread letGo([&first] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        first.release();
    });
    EXPECT_TRUE(second.relock());
    EXPECT_EQ(second.error(), 0);
    letGo.join();
}

// Another program's hold on whatever file is at the lock's name, as an
// earlier version of this one takes it: the file alone, not the folder.
struct FileHold {
    explicit FileHold(const std::string& path) : fd(open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
        EXPECT_GE(fd, 0);
        EXPECT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
    }
    ~FileHold() { letGo(); }
    void letGo() {
        if (fd >= 0) close(fd);
        fd = -1;
    }
    int fd;
};

// Whether what is at the name now can be locked by another: false while
// someone holds it.
bool FreeAtTheName(const std::string& path) {
    const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return false;
    const bool free = flock(fd, LOCK_EX | LOCK_NB) == 0;
    close(fd);
    return free;
}

// A lock file removed while held: the next one waits all the same, for the
// whole wait, and has the lock once the first lets go, with a lock file at
// the name again.
TEST(SettingsLock, ALockFileRemovedWhileHeldLetsNoSecondHolderIn) {
    itest::TempDir dir{"vorn-lock"};
    const std::string path = dir.file("Ostrale 4.settings.txt"), lockFile = dir.file(kSettingsLockName);
    SettingsFolderLock first(path.c_str());
    ASSERT_TRUE(first.ok());
    for (const bool replaced : {false, true}) {
        SCOPED_TRACE(replaced ? "replaced" : "removed");
        ASSERT_EQ(unlink(lockFile.c_str()), 0);
        if (replaced) WriteText(lockFile, "");
        SettingsFolderLock second(path.c_str(), 200);
        EXPECT_FALSE(second.ok());
        EXPECT_EQ(second.error(), EWOULDBLOCK);
    }
    first.release();
    SettingsFolderLock second(path.c_str(), 200);
    ASSERT_TRUE(second.ok());
    EXPECT_FALSE(FreeAtTheName(lockFile)) << "held is the file at the name";
}

// The file waited for is replaced at its name while another program holds
// the new one: the lock of the old file is let go, and the lock is had only
// once the file at the name is free, within the same wait.
TEST(SettingsLock, TheFileLockedIsTheOneAtItsName) {
    itest::TempDir dir{"vorn-lock"};
    const std::string path = dir.file("Ostrale 4.settings.txt"), lockFile = dir.file(kSettingsLockName);
    auto old = std::make_unique<FileHold>(lockFile);
    std::unique_ptr<FileHold> now;
    std::atomic<bool> newHeld{false};
    std::thread other([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        // Another name put in its place, held by the other program; then
        // the old file is let go, and later the new one.
        WriteText(lockFile + ".new", "");
        ASSERT_EQ(rename((lockFile + ".new").c_str(), lockFile.c_str()), 0);
        now = std::make_unique<FileHold>(lockFile);
        newHeld = true;
        old->letGo();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        now->letGo();
    });
    const auto start = std::chrono::steady_clock::now();
    SettingsFolderLock lock(path.c_str(), 5000);
    const long waited = ElapsedMs(start);
    other.join();
    ASSERT_TRUE(lock.ok()) << lock.error();
    EXPECT_TRUE(newHeld);
    EXPECT_GE(waited, 400) << "not had while the file at the name was held";
    EXPECT_FALSE(FreeAtTheName(lockFile)) << "held is the file at the name";
}

// The folder renamed and made again while the lock is waited for: the lock
// had is the folder at the path now, with a lock file in it, not the one the
// wait began on.
TEST(SettingsLock, TheFolderLockedIsTheOneAtItsPath) {
    itest::TempDir dir{"vorn-lock"};
    const std::string folder = dir.file("data"), path = folder + "/Ostrale 4.settings.txt";
    fs::create_directories(folder);
    struct Swap {
        std::string folder;
        std::unique_ptr<SettingsFolderLock> held;
        static void Tell(void* context, bool waiting) {
            auto* self = static_cast<Swap*>(context);
            if (!waiting || !self->held) return;
            EXPECT_EQ(rename(self->folder.c_str(), (self->folder + ".old").c_str()), 0);
            fs::create_directories(self->folder);
            self->held.reset();
        }
    } swap{folder, std::make_unique<SettingsFolderLock>(path.c_str())};
    ASSERT_TRUE(swap.held->ok());
    const SettingsLockWaitHook previous = SetSettingsLockWaitHook({&Swap::Tell, &swap});
    SettingsFolderLock lock(path.c_str(), 5000);
    (void)SetSettingsLockWaitHook(previous);
    ASSERT_FALSE(swap.held) << "the wait began";
    ASSERT_TRUE(lock.ok()) << lock.error();
    struct stat locked {
    }, named{};
    ASSERT_EQ(fstat(lock.dir().fd(), &locked), 0);
    ASSERT_EQ(stat(folder.c_str(), &named), 0);
    EXPECT_EQ(locked.st_ino, named.st_ino) << "the folder at the path";
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_NE(flock(fd, LOCK_EX | LOCK_NB), 0) << "held by the lock";
    close(fd);
    EXPECT_FALSE(FreeAtTheName(folder + "/" + kSettingsLockName));
}

// What stands in the lock file's way, and the errno that gives.
struct Unopenable {
    const char* what;
    // Makes the obstacle for the settings files of folder; the settings path.
    std::function<std::string(const std::string& folder)> make;
    int error;
    bool rootOpens;  // a permission that root is not held to
};

void PrintTo(const Unopenable& u, std::ostream* os) { *os << u.what; }

std::string In(const std::string& folder) { return folder + "/Ostrale 4.settings.txt"; }

const Unopenable kUnopenable[] = {
    {"directory",
     [](const std::string& f) {
         fs::create_directories(f + "/" + kSettingsLockName);
         return In(f);
     },
     EISDIR, false},
    {"link_to_a_file",
     [](const std::string& f) {
         WriteText(f + "/elsewhere", "");
         fs::create_symlink(f + "/elsewhere", f + "/" + kSettingsLockName);
         return In(f);
     },
     ELOOP, false},
    {"link_to_nothing",
     [](const std::string& f) {
         fs::create_symlink(f + "/nowhere", f + "/" + kSettingsLockName);
         return In(f);
     },
     ELOOP, false},
    {"file_without_permission",
     [](const std::string& f) {
         WriteText(f + "/" + kSettingsLockName, "");
         chmod((f + "/" + kSettingsLockName).c_str(), 0);
         return In(f);
     },
     EACCES, true},
    {"fifo",
     [](const std::string& f) {
         EXPECT_EQ(mkfifo((f + "/" + kSettingsLockName).c_str(), 0600), 0);
         return In(f);
     },
     kLockNotAFile, false},
    {"socket",
     [](const std::string& f) {
         const std::string at = f + "/" + kSettingsLockName;
         sockaddr_un a{};
         a.sun_family = AF_UNIX;
         EXPECT_LT(at.size(), sizeof a.sun_path);
         std::snprintf(a.sun_path, sizeof a.sun_path, "%s", at.c_str());
         const int s = socket(AF_UNIX, SOCK_STREAM, 0);
         EXPECT_EQ(bind(s, reinterpret_cast<const sockaddr*>(&a), sizeof a), 0);
         close(s);
         return In(f);
     },
     kLockNotAFile, false},
    {"fifo_without_permission",
     [](const std::string& f) {
         EXPECT_EQ(mkfifo((f + "/" + kSettingsLockName).c_str(), 0), 0);
         return In(f);
     },
     kLockNotAFile, false},
    {"no_folder", [](const std::string& f) { return In(f + "/missing"); }, ENOENT, false},
    {"file_in_the_folders_place",
     [](const std::string& f) {
         WriteText(f + "/folder", "");
         return In(f + "/folder");
     },
     ENOTDIR, false},
};

// Everything in a folder: name -> what it holds (a regular file's text and
// time, or the kind of entry).
std::map<std::string, std::string> Snapshot(const std::string& folder) {
    std::map<std::string, std::string> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) {
        const std::string p = e.path().string();
        struct stat st {};
        if (lstat(p.c_str(), &st) != 0) continue;
        out[e.path().filename().string()] = S_ISREG(st.st_mode) ? Slurp(p) + "@" + std::to_string(st.st_mtim.tv_sec) +
                                                                      "." + std::to_string(st.st_mtim.tv_nsec)
                                                                : "mode " + std::to_string(st.st_mode & S_IFMT);
    }
    return out;
}

class UnopenableLock : public ::testing::TestWithParam<Unopenable> {
protected:
    void SetUp() override {
        if (GetParam().rootOpens && geteuid() == 0)
            GTEST_SKIP() << "running as root: a file mode 0000 opens all the same";
        b.connectQuiet();
        // A folder of its own: the log and the seal's key lie beside it.
        fs::create_directories(b.dir.file("data"));
        path = GetParam().make(b.dir.file("data"));
        folder = fs::path(path).parent_path().string();
        lockPath = folder + "/" + kSettingsLockName;
    }
    // The files each operation would change: another unit's usual file (a
    // capture moves it aside), the unit's own kept file (taken from, then
    // removed after a restore).
    void seed() {
        if (!fs::is_directory(folder)) return;
        usual = FileOf(Line("type", "OS4") + Line("sn", "40217") + Line("config", "4444"));
        WriteText(path, usual);
        WriteText(KeptSettingsFilePath(path.c_str(), "OS4-000042"),
                  FileOf(Line("type", "OS4") + Line("sn", "OS4-000042") + Line("eqn00", "Depth A")));
    }
    std::string logLine(const char* who) const {
        const int e = GetParam().error;
        const std::string start = std::string(who) + " could not lock the settings folder with " + lockPath + ": ";
        if (e == kLockNotAFile) return start + "Is not a regular file";
        return start + plat::ErrorText(e) + " (error " + std::to_string(e) + ")";
    }

    itest::Bench<sim::Os4Instrument> b;
    itest::SealSandbox seal{b.dir};
    std::string path, folder, lockPath, usual;
};

TEST_P(UnopenableLock, IsALockNotHad) {
    const auto start = std::chrono::steady_clock::now();
    SettingsFolderLock lock(path.c_str(), 50);
    EXPECT_LT(ElapsedMs(start), 5000) << "never waits on what is there";
    EXPECT_FALSE(lock.ok());
    EXPECT_EQ(lock.error(), GetParam().error);
    EXPECT_EQ(lock.lockPath(), lockPath);
    EXPECT_FALSE(lock.relock());
}

TEST_P(UnopenableLock, NothingIsReadMovedWrittenOrRemoved) {
    seed();
    const auto before = Snapshot(folder);
    const int e = GetParam().error;

    SettingsFileChoice capture;
    capture.ask = [](const EarlierSettingsFile&) {
        ADD_FAILURE() << "asked about a file of a folder not locked";
        return true;
    };
    EXPECT_EQ(VPSaveInfo(&b.vp, path.c_str(), &capture), ERR_SETTINGS_FILE_ACCESS);
    EXPECT_EQ(capture.lockError, e);
    EXPECT_EQ(capture.lockPath, lockPath);
    EXPECT_EQ(capture.wrotePrint, 0u);
    EXPECT_TRUE(capture.keptSerials.empty());
    EXPECT_EQ(Snapshot(folder), before) << "capture";
    EXPECT_NE(b.logText().find(logLine("VPSaveInfo")), std::string::npos) << b.logText();

    // The resume path: nothing captured, so the restore would read a file.
    b.vp.settingsCaptured = 0;
    b.sim.clearLog();
    SettingsFileChoice restore;
    EXPECT_EQ(VPRestoreInfo(&b.vp, path.c_str(), nullptr, &restore), ERR_SETTINGS_FILE_ACCESS);
    EXPECT_EQ(restore.lockError, e);
    EXPECT_EQ(restore.lockPath, lockPath);
    EXPECT_TRUE(b.sim.commands().empty()) << "nothing written to the unit";
    EXPECT_EQ(Snapshot(folder), before) << "restore";
    EXPECT_NE(b.logText().find(logLine("VPRestoreInfo")), std::string::npos);

    SettingsFileChoice own;
    own.serial = "OS4-000042";
    EXPECT_EQ(RemoveRestoredSettingsFiles(&b.vp, path.c_str(), own), ERR_SETTINGS_FILE_ACCESS);
    EXPECT_EQ(Snapshot(folder), before) << "removal";

    // As if this run had written the usual file.
    SettingsFileChoice wrote;
    wrote.serial = "40217";
    wrote.wrotePrint = SettingsTextPrint(usual.empty() ? "none" : usual);
    EXPECT_EQ(WithdrawCapturedSettings(&b.vp, path.c_str(), wrote), ERR_SETTINGS_FILE_ACCESS);
    EXPECT_EQ(Snapshot(folder), before) << "take-back";
}

INSTANTIATE_TEST_SUITE_P(Table, UnopenableLock, ::testing::ValuesIn(kUnopenable),
                         [](const ::testing::TestParamInfo<Unopenable>& i) { return std::string(i.param.what); });

}  // namespace
