// Two windows on one computer update two units of one kind at once: both
// read, move and write the same data folder. Every move and removal goes by
// what a file holds at that moment, under the folder's lock, which is never
// held across a question: nothing of one unit is lost or taken by the other.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "instrument/settings/fixture.h"

namespace {

using itest::Bench;
using itest::FileOf;
using itest::Line;
using itest::Names;
using itest::Slurp;
using itest::ValueIn;
using itest::WriteText;

// A unit of kind 15 with its own serial number, configuration and records.
struct Unit {
    explicit Unit(const std::string& serial, const std::string& config) {
        b.withInst([&](sim::Os4Instrument& i) {
            i.profile.values["sn"] = serial;
            i.profile.values["config"] = config;
            i.eqn = {"E " + config};
            i.user.clear();
            return 0;
        });
        b.connectQuiet();
    }
    Bench<sim::Os4Instrument> b;
};

class TwoWindows : public ::testing::Test {
protected:
    void SetUp() override { std::filesystem::create_directories(folder); }
    // serial -> configuration of every settings file in the folder.
    std::map<std::string, std::string> held() const { return heldIn({folder}); }
    // The same over several folders, in their order.
    static std::map<std::string, std::string> heldIn(const std::vector<std::string>& folders) {
        std::map<std::string, std::string> out;
        for (const std::string& f : folders)
            for (const std::string& n : Names(f)) {
                const std::string text = Slurp(f + "/" + n);
                out[ValueIn(text, "sn")] += (out.count(ValueIn(text, "sn")) ? "," : "") + ValueIn(text, "config");
            }
        return out;
    }
    // Every file in the folders holds one unit's settings whole: its
    // records are those of its own configuration.
    static void EachFileIsOneUnitsWhole(const std::vector<std::string>& folders) {
        for (const std::string& f : folders)
            for (const std::string& n : Names(f)) {
                const std::string text = Slurp(f + "/" + n);
                EXPECT_EQ(ValueIn(text, "eqn00"), "E " + ValueIn(text, "config")) << n << " is one unit's whole";
            }
    }
    // The data folder and every folder it was renamed to ("data.*").
    std::vector<std::string> dataFolders() const {
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(dir.file("")))
            if (e.is_directory() && e.path().filename().string().rfind("data", 0) == 0)
                out.push_back(e.path().string());
        std::sort(out.begin(), out.end());
        return out;
    }
    void freshFolders() const {
        for (const std::string& f : dataFolders()) std::filesystem::remove_all(f);
        std::filesystem::create_directories(folder);
    }
    // Both captures started at the same moment, each in a thread of its own.
    std::pair<StatusCode, StatusCode> captureAtOnce(Unit& a, Unit& b) const {
        std::atomic<int> ready{0};
        StatusCode ra = 0, rb = 0;
        auto capture = [&](Unit& u, StatusCode* r) {
            ++ready;
            while (ready.load() < 2) {
            }
            *r = VPSaveInfo(&u.b.vp, path.c_str());
        };
        std::thread ta(capture, std::ref(a), &ra), tb(capture, std::ref(b), &rb);
        ta.join();
        tb.join();
        return {ra, rb};
    }
    itest::TempDir dir{"vorn-two-windows"};
    itest::SealSandbox seal{dir};
    std::string folder = dir.file("data");
    std::string path = folder + "/Ostrale 4.settings.txt";
};

// A captures; B's capture moves A's file aside; A's restore goes through:
// A's file goes from where it lies now, B's stays. The same without a
// serial number on A, whose file is known by its text.
TEST_F(TwoWindows, ARemovalGoesByWhatEachFileHoldsNow) {
    for (const std::string serialA : {"40217", ""}) {
        SCOPED_TRACE(serialA);
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        Unit a(serialA, "4021"), b("50555", "5055");
        SettingsFileChoice ca, cb;
        ASSERT_EQ(VPSaveInfo(&a.b.vp, path.c_str(), &ca), 1);
        ASSERT_EQ(VPSaveInfo(&b.b.vp, path.c_str(), &cb), 1);
        ASSERT_EQ(held(), (std::map<std::string, std::string>{{serialA, "4021"}, {"50555", "5055"}}));
        ASSERT_EQ(ValueIn(Slurp(path), "sn"), "50555") << "B's file is the usual one now";
        ASSERT_EQ(RemoveRestoredSettingsFiles(&a.b.vp, path.c_str(), ca), 1);
        EXPECT_EQ(held(), (std::map<std::string, std::string>{{"50555", "5055"}})) << "B's file is whole";
        ASSERT_EQ(RemoveRestoredSettingsFiles(&b.b.vp, path.c_str(), cb), 1);
        EXPECT_TRUE(Names(folder).empty());
    }
}

// Two captures at the same moment, many times over: each round ends with
// both units' files in the folder, neither written over nor lost.
TEST_F(TwoWindows, CapturesAtTheSameMomentLoseNothing) {
    Unit a("40217", "4021"), b("50555", "5055");
    for (int round = 0; round < 24; ++round) {
        SCOPED_TRACE(round);
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        const auto [ra, rb] = captureAtOnce(a, b);
        ASSERT_EQ(ra, 1);
        ASSERT_EQ(rb, 1);
        ASSERT_EQ(held(), (std::map<std::string, std::string>{{"40217", "4021"}, {"50555", "5055"}}));
    }
}

// A window in a process of its own, with its unit on a line of its own: a
// capture each time it is told to go ('g'), its result sent back. Told 'r',
// it starts a capture of what it read of its unit at the start and stops
// there, the folder locked and its earlier files read; told 'w', it writes
// that capture and lets the folder go.
class WindowProcess {
public:
    WindowProcess(const std::string& serial, const std::string& config, const std::string& path) {
        int go[2], done[2];
        EXPECT_EQ(pipe(go), 0);
        EXPECT_EQ(pipe(done), 0);
        pid_ = fork();
        if (pid_ == 0) {
            close(go[1]);
            close(done[0]);
            {
                Unit u(serial, config);
                Vorn_protocol* vp = &u.b.vp;
                // What a capture reads of the unit, for the captures in steps.
                const bool unitRead = VPSaveInfo(vp, u.b.dir.file("read.settings.txt").c_str()) == 1;
                const uint32_t mask = VPCaptureMask(vp->kind, vp->deviceType.version);
                std::unique_ptr<SettingsCaptureFiles> files;
                char c = 0;
                while (unitRead && read(go[0], &c, 1) == 1) {
                    int32_t r = ERR_FAILED;
                    if (c == 'g') {
                        r = VPSaveInfo(vp, path.c_str());
                    } else if (c == 'r') {
                        uint32_t captured = vp->instSettings.mask;
                        files = std::make_unique<SettingsCaptureFiles>(path.c_str(), nullptr);
                        r = files->takeUnitsFiles(vp, mask, &captured);
                    } else if (c == 'w' && files) {
                        r = files->write(vp);
                        files.reset();
                    }
                    if (write(done[1], &r, sizeof r) != sizeof r) break;
                }
            }
            _exit(0);
        }
        close(go[0]);
        close(done[1]);
        go_ = go[1];
        done_ = done[0];
    }
    ~WindowProcess() {
        close(go_);  // the child's unit goes, then the child
        int status = 0;
        if (pid_ > 0) waitpid(pid_, &status, 0);
        close(done_);
    }
    WindowProcess(const WindowProcess&) = delete;
    WindowProcess& operator=(const WindowProcess&) = delete;

    void go(char step = 'g') { EXPECT_EQ(write(go_, &step, 1), 1); }
    StatusCode result() {
        int32_t r = 0;
        return read(done_, &r, sizeof r) == sizeof r ? r : ERR_FAILED;
    }
    StatusCode step(char c) {
        go(c);
        return result();
    }

private:
    pid_t pid_ = -1;
    int go_ = -1, done_ = -1;
};

// Two windows, each a process of its own, capture at the same moment round
// after round, while a third party removes the lock file or puts another in
// its place again and again: each round ends with both units' files whole,
// neither written over, lost or mixed with the other.
TEST_F(TwoWindows, ALockFileRemovedOrReplacedWhileHeldLosesNothing) {
    const std::string lock = folder + "/" + kSettingsLockName, replacement = dir.file("replacement");
    WindowProcess a("40217", "4021", path), b("50555", "5055", path);
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        std::atomic<bool> capturing{true};
        std::thread thirdParty([&] {
            for (unsigned i = 0; capturing; ++i) {
                if (i % 2) {
                    WriteText(replacement, "");
                    (void)rename(replacement.c_str(), lock.c_str());
                } else {
                    (void)unlink(lock.c_str());
                }
                usleep(100 + (i * 37) % 400);
            }
        });
        a.go();
        b.go();
        const StatusCode ra = a.result(), rb = b.result();
        capturing = false;
        thirdParty.join();
        ASSERT_EQ(ra, 1);
        ASSERT_EQ(rb, 1);
        ASSERT_EQ(held(), (std::map<std::string, std::string>{{"40217", "4021"}, {"50555", "5055"}}));
        EachFileIsOneUnitsWhole({folder});
    }
}

// The data folder renamed and made again while one window holds it: that
// window goes on in the folder it locked, wherever that lies by then, and
// the other one works in the new folder; neither is written into by the
// other. In steps, both ways round: the other window's whole capture inside
// the first one's hold, and the first one's write inside the other's. Each
// round ends with each unit's file whole in one of the folders, and what lay
// in the first folder (the unit's own earlier file, another unit's file)
// kept there.
TEST_F(TwoWindows, AFolderRenamedAndMadeAgainMidCaptureLosesNothing) {
    const std::string old = folder + ".old";
    const std::string ownEarlier =
        FileOf(Line("type", "OS4") + Line("sn", "40217") + Line("config", "4021") + Line("eqn00", "E 4021"));
    const std::string another =
        FileOf(Line("type", "OS4") + Line("sn", "30333") + Line("config", "3033") + Line("eqn00", "E 3033"));
    struct Case {
        const char* what;
        std::string found;  // at the usual name of the first folder ("" none)
        std::map<std::string, std::string> held;
    };
    const Case cases[] = {
        {"an empty folder", "", {{"40217", "4021"}, {"50555", "5055"}}},
        {"its own earlier file", ownEarlier, {{"40217", "4021,4021"}, {"50555", "5055"}}},
        {"another unit's file", another, {{"30333", "3033"}, {"40217", "4021"}, {"50555", "5055"}}},
    };
    WindowProcess a("40217", "4021", path), b("50555", "5055", path);
    for (const bool otherInside : {true, false}) {
        for (const Case& c : cases) {
            for (int round = 0; round < 3; ++round) {
                SCOPED_TRACE(std::string(otherInside ? "B inside A's hold, " : "A's write inside B's hold, ") + c.what +
                             ", round " + std::to_string(round));
                freshFolders();
                if (!c.found.empty()) WriteText(path, c.found);
                ASSERT_EQ(a.step('r'), 1);
                ASSERT_EQ(rename(folder.c_str(), old.c_str()), 0);
                std::filesystem::create_directories(folder);
                if (otherInside) {
                    ASSERT_EQ(b.step('g'), 1);
                    ASSERT_EQ(a.step('w'), 1);
                } else {
                    ASSERT_EQ(b.step('r'), 1);
                    ASSERT_EQ(a.step('w'), 1);
                    ASSERT_EQ(b.step('w'), 1);
                }
                EXPECT_EQ(heldIn({old, folder}), c.held);
                EXPECT_EQ(heldIn({folder}), (std::map<std::string, std::string>{{"50555", "5055"}}))
                    << "the new folder holds the other window's file alone";
                EachFileIsOneUnitsWhole({old, folder});
            }
        }
    }
}

// The same with no steps: both windows capture at the same moment while a
// third party renames the folder and puts a new one in its place (at once,
// by exchanging the two) again and again. Each unit's file is whole in one
// of the folders, once.
TEST_F(TwoWindows, CapturesWhileTheFolderIsRenamedAgainAndAgainLoseNothing) {
    WindowProcess a("40217", "4021", path), b("50555", "5055", path);
    for (int round = 0; round < 16; ++round) {
        SCOPED_TRACE(round);
        freshFolders();
        std::atomic<bool> capturing{true};
        std::thread thirdParty([&] {
            const std::string fresh = dir.file("fresh");
            for (unsigned i = 0; capturing; ++i) {
                std::filesystem::create_directories(fresh);
                if (renameat2(AT_FDCWD, fresh.c_str(), AT_FDCWD, folder.c_str(), RENAME_EXCHANGE) == 0)
                    (void)rename(fresh.c_str(), (folder + "." + std::to_string(i)).c_str());
                usleep(200 + (i * 53 + round * 97) % 900);
            }
        });
        a.go();
        b.go();
        const StatusCode ra = a.result(), rb = b.result();
        capturing = false;
        thirdParty.join();
        ASSERT_EQ(ra, 1);
        ASSERT_EQ(rb, 1);
        ASSERT_EQ(heldIn(dataFolders()), (std::map<std::string, std::string>{{"40217", "4021"}, {"50555", "5055"}}));
        EachFileIsOneUnitsWhole(dataFolders());
    }
}

// While one window asks its user about a file, the folder is not locked:
// the other window's capture goes on, and the file chosen is found again by
// what it holds where it lies by then.
TEST_F(TwoWindows, AQuestionOpenInOneWindowHoldsUpNothing) {
    Unit blank("", "0"), a("40217", "4021"), other("50555", "5055");
    blank.b.withInst([](sim::Os4Instrument& i) {
        i.eqn.clear();
        return 0;
    });
    ASSERT_EQ(VPSaveInfo(&a.b.vp, path.c_str()), 1);  // A's file is the usual one
    SettingsFileChoice choice;
    StatusCode meanwhile = 0;
    choice.ask = [&](const EarlierSettingsFile& f) {
        EXPECT_EQ(f.serial, "40217");
        meanwhile = VPSaveInfo(&other.b.vp, path.c_str());  // moves A's file aside
        return true;
    };
    ASSERT_EQ(VPSaveInfo(&blank.b.vp, path.c_str(), &choice), 1);
    EXPECT_EQ(meanwhile, 1) << "the other window was not held up";
    const std::string mine = Slurp(path);
    EXPECT_EQ(ValueIn(mine, "sn"), "40217") << "took the chosen file where it lay by then";
    EXPECT_EQ(ValueIn(mine, "eqn00"), "E 4021");
    EXPECT_EQ(ValueIn(mine, "config"), "4021") << "the chosen file is taken whole";
    EXPECT_EQ(held(), (std::map<std::string, std::string>{{"40217", "4021,4021"}, {"50555", "5055"}}))
        << "the other unit's file is whole";
}

// A lock file that cannot be opened is no lock: both captures, started at
// the same moment, leave the folder as it was, round after round, instead
// of both going on unlocked.
TEST_F(TwoWindows, ALockFileThatCannotBeOpenedLosesNothing) {
    Unit a("40217", "4021"), b("50555", "5055");
    const std::string lock = folder + "/" + kSettingsLockName;
    const std::string other = FileOf(Line("type", "OS4") + Line("sn", "30333") + Line("config", "3033"));
    for (int round = 0; round < 48; ++round) {
        SCOPED_TRACE(round);
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        switch (round % 3) {
            case 0: std::filesystem::create_directories(lock); break;
            case 1: std::filesystem::create_symlink(folder + "/elsewhere", lock); break;
            default:
                WriteText(folder + "/elsewhere", "");
                std::filesystem::create_symlink(folder + "/elsewhere", lock);
                break;
        }
        WriteText(path, other);  // each capture would move it aside
        const auto [ra, rb] = captureAtOnce(a, b);
        EXPECT_EQ(ra, ERR_SETTINGS_FILE_ACCESS);
        EXPECT_EQ(rb, ERR_SETTINGS_FILE_ACCESS);
        std::set<std::string> names = Names(folder);
        names.erase("elsewhere");
        ASSERT_EQ(names, std::set<std::string>{"Ostrale 4.settings.txt"});
        ASSERT_EQ(Slurp(path), other);
    }
}

// Another window that holds the folder for longer than the wait: the
// capture gives up once 10 s have passed by the clock, and nothing changed.
TEST_F(TwoWindows, AFolderHeldPastTheWaitIsLeftAsItIs) {
    Unit a("40217", "4021");
    const std::string other = FileOf(Line("type", "OS4") + Line("sn", "30333") + Line("config", "3033"));
    WriteText(path, other);
    SettingsFolderLock held(path.c_str());
    ASSERT_TRUE(held.ok());
    SettingsFileChoice choice;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(VPSaveInfo(&a.b.vp, path.c_str(), &choice), ERR_SETTINGS_FILE_ACCESS);
    const auto waited =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(waited, static_cast<long>(kSettingsLockWaitMs));
    EXPECT_LT(waited, static_cast<long>(kSettingsLockWaitMs) + 60000) << "the wait is bounded";
    EXPECT_EQ(choice.lockError, EWOULDBLOCK);
    EXPECT_EQ(choice.lockPath, folder + "/" + kSettingsLockName);
    EXPECT_EQ(Names(folder), std::set<std::string>{"Ostrale 4.settings.txt"});
    EXPECT_EQ(Slurp(path), other);
    EXPECT_NE(a.b.logText().find("VPSaveInfo could not lock the settings folder with " + folder + "/" +
                                 kSettingsLockName + ": another window held it"),
              std::string::npos);
}

// A's run stops before its loader, after B's capture moved A's files aside:
// A's take-back finds them by what they hold where they lie, and leaves the
// folder as A found it (B's own file aside). A place taken by B's file, or
// a file changed since, is left as it is and told.
TEST_F(TwoWindows, ATakeBackFindsItsFilesWhereTheOtherCaptureMovedThem) {
    const std::string earlierA = FileOf(Line("type", "OS4") + Line("sn", "40217") + Line("config", "4000"));
    const std::string nobody = FileOf(Line("type", "OS4") + Line("config", "7777"));
    struct Case {
        const char* what;
        std::string serialA;
        std::string found;  // the usual file before A's capture ("" none)
        bool changedSince;  // A's file rewritten before B's capture
        StatusCode result;
        std::map<std::string, std::string> after;
        const char* logged;  // what was not taken back
    };
    const Case cases[] = {
        {"an empty folder", "40217", "", false, 1, {{"50555", "5055"}}, "took back the settings file"},
        {"its own earlier file",
         "40217",
         earlierA,
         false,
         1,
         {{"40217", "4000"}, {"50555", "5055"}},
         "took back the settings file"},
        {"nobody's file, its place taken by B",
         "",
         nobody,
         false,
         ERR_PARTIAL,
         {{"", "7777"}, {"50555", "5055"}},
         "could not put the settings file"},
        {"its file changed since",
         "40217",
         "",
         true,
         ERR_PARTIAL,
         {{"40217", "4999"}, {"50555", "5055"}},
         "could not take back the settings file it wrote as"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        if (!c.found.empty()) {
            WriteText(path, c.found);
            const struct timespec t[2] = {{1700000000, 0}, {1700000000, 0}};
            ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), t, 0), 0);
        }
        Unit a(c.serialA, "4021"), b("50555", "5055");
        SettingsFileChoice ca;
        ASSERT_EQ(VPSaveInfo(&a.b.vp, path.c_str(), &ca), 1);
        if (c.changedSince) WriteText(path, FileOf(Line("type", "OS4") + Line("sn", "40217") + Line("config", "4999")));
        ASSERT_EQ(VPSaveInfo(&b.b.vp, path.c_str()), 1);
        ASSERT_EQ(ValueIn(Slurp(path), "sn"), "50555") << "B's file is the usual one now";
        EXPECT_EQ(WithdrawCapturedSettings(&a.b.vp, path.c_str(), ca), c.result);
        EXPECT_EQ(held(), c.after);
        EXPECT_EQ(ValueIn(Slurp(path), "sn"), "50555") << "B's file untouched";
        if (c.found == earlierA) {
            const std::string kept = KeptSettingsFilePath(path.c_str(), "40217");
            EXPECT_EQ(Slurp(kept), earlierA) << "A's earlier file as it was";
            struct stat st {};
            ASSERT_EQ(stat(kept.c_str(), &st), 0);
            EXPECT_EQ(st.st_mtim.tv_sec, 1700000000) << "and when it was saved";
        }
        EXPECT_NE(a.b.logText().find(c.logged), std::string::npos) << a.b.logText();
    }
}

}  // namespace
