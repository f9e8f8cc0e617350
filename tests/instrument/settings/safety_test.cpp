// The settings file and its earlier copy against what may stand in their
// place (a link, a FIFO, a huge sparse file), a process killed in the middle
// of a write, and a FIFO in place of the seal key.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <set>
#include <string>

#include "instrument/settings/earlier.h"
#include "instrument/settings/fixture.h"

namespace {

using itest::Bench;
using itest::FileOf;
using itest::Line;
using itest::Names;
using itest::Slurp;
using itest::WriteText;

// What stands where the settings file (or its earlier copy) would be.
enum class Odd { Link, Fifo, Sparse };

struct OddCase {
    const char* what;
    Odd odd;
    bool asPrevious;  // in place of the ".prev" copy instead
};

void PrintTo(const OddCase& c, std::ostream* os) { *os << c.what; }

class OddFile : public ::testing::TestWithParam<OddCase> {};

TEST_P(OddFile, CaptureNeitherFollowsNorCopiesNorHangs) {
    const OddCase& c = GetParam();
    Bench<> b;
    itest::SealSandbox seal{b.dir};
    b.connectQuiet();
    const std::string folder = b.dir.file("data");
    std::filesystem::create_directories(folder);
    const std::string path = folder + "/Ostrale 4.settings.txt", prev = path + kPreviousSuffix;
    const std::string odd = c.asPrevious ? prev : path;
    const std::string other = b.dir.file("other.txt");
    const std::string otherText = FileOf(Line("type", "OS4") + Line("config", "not ours"));
    WriteText(other, otherText);
    switch (c.odd) {
        case Odd::Link: ASSERT_EQ(symlink(other.c_str(), odd.c_str()), 0); break;
        case Odd::Fifo: ASSERT_EQ(mkfifo(odd.c_str(), 0600), 0); break;
        case Odd::Sparse: {
            const int fd = open(odd.c_str(), O_CREAT | O_WRONLY, 0600);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(ftruncate(fd, off_t{2} << 30), 0);
            close(fd);
            break;
        }
    }
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(VPSaveInfo(&b.vp, path.c_str()), 1);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60)) << "no hang on a FIFO";

    EXPECT_EQ(Slurp(other), otherText) << "the link's target is untouched";
    const std::string saved = Slurp(path);
    EXPECT_NE(saved.find("config=\"1234\""), std::string::npos) << "the capture is saved";
    EXPECT_EQ(saved.find("not ours"), std::string::npos);
    struct stat st {};
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    if (!c.asPrevious && c.odd == Odd::Sparse) {
        // A regular file too large to read is nobody's to replace: kept aside.
        EXPECT_FALSE(std::filesystem::exists(prev));
        EXPECT_EQ(Names(folder),
                  (std::set<std::string>{"Ostrale 4.settings.txt", "Ostrale 4 SN unknown.settings.txt"}));
        EXPECT_EQ(std::filesystem::file_size(folder + "/Ostrale 4 SN unknown.settings.txt"), uintmax_t{2} << 30);
    } else if (!c.asPrevious) {
        EXPECT_FALSE(std::filesystem::exists(prev)) << "none of ours to keep: nothing copied";
        EXPECT_EQ(Names(folder), std::set<std::string>{"Ostrale 4.settings.txt"}) << "no stray file";
    } else {
        // The odd copy is never read, and a file of ours only replaces a
        // copy that holds no less: with no earlier file there is none.
        EXPECT_EQ(Names(folder), (std::set<std::string>{"Ostrale 4.settings.txt", "Ostrale 4.settings.txt.prev"}));
    }
}

const OddCase kOdd[] = {
    {"link", Odd::Link, false},        {"fifo", Odd::Fifo, false},        {"sparse_2GB", Odd::Sparse, false},
    {"link_as_prev", Odd::Link, true}, {"fifo_as_prev", Odd::Fifo, true}, {"sparse_2GB_as_prev", Odd::Sparse, true},
};

INSTANTIATE_TEST_SUITE_P(Table, OddFile, ::testing::ValuesIn(kOdd),
                         [](const ::testing::TestParamInfo<OddCase>& i) { return std::string(i.param.what); });

// Children killed at random moments while they write the file over and
// over: the file is always one whole version, the earlier copy is never
// touched, and what a kill leaves is gone after the next write.
TEST(KilledWrites, NeverAHalfFileNorAStrayOne) {
    itest::TempDir dir{"vorn-killed"};
    const std::string path = dir.file("Ostrale 4.settings.txt"), prev = path + kPreviousSuffix;
    Vorn_protocol vp(nullptr);
    vp.kind = KIND_OS4;
    vp.instSettings.mask = INFO_CONFIG | INFO_EQN;
    std::snprintf(vp.instSettings.config, sizeof vp.instSettings.config, "%s", "1234");
    ASSERT_EQ(RecordSetAllocate(&vp.eqnRecords, 100), 1);
    for (int i = 0; i < 100; ++i)
        std::snprintf(vp.eqnRecords.records[i].text, kRecordTextSize, "eqn%03d %s", i, std::string(80, 'x').c_str());
    ASSERT_EQ(WriteInfoFile(&vp, path.c_str()), 1);
    const std::string whole = Slurp(path);
    const std::string older = FileOf(Line("type", "OS4") + Line("config", "older"));
    ASSERT_EQ(WriteSettingsText(prev.c_str(), older), 1);

    std::mt19937 random(20261216);
    std::uniform_int_distribution<int> delayUs(0, 4000);
    const std::set<std::string> expected = {"Ostrale 4.settings.txt", "Ostrale 4.settings.txt.prev"};
    for (int round = 0; round < 300; ++round) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (;;) (void)WriteInfoFile(&vp, path.c_str());
        }
        usleep(static_cast<useconds_t>(delayUs(random)));
        kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_EQ(Slurp(path), whole) << "round " << round;
        ASSERT_EQ(Slurp(prev), older) << "round " << round;
        std::set<std::string> left = Names(dir.file(""));
        left.erase("Ostrale 4.settings.txt.tmp");  // the instant between naming and renaming
        ASSERT_EQ(left, expected) << "round " << round;
    }
    ASSERT_EQ(WriteInfoFile(&vp, path.c_str()), 1);
    EXPECT_EQ(Names(dir.file("")), expected) << "a later write clears what a kill left";
}

// The same for the earlier copy: children killed while they copy the file
// to ".prev" over and over. The copy is always one whole version, the file
// is never touched, a kill leaves at most the copy's temporary name, and
// that goes with the next copy and with the files after a restore.
TEST(KilledWrites, TheEarlierCopyNeverHalfNorStray) {
    itest::TempDir dir{"vorn-killedprev"};
    const std::string path = dir.file("Ostrale 4.settings.txt"), prev = path + kPreviousSuffix;
    const std::string stray = prev + kTempSuffix;
    std::string big = Line("type", "OS4") + Line("config", "1234");
    for (int i = 0; i < 100; ++i) big += Line("eqn" + std::to_string(100 + i).substr(1), std::string(90, 'e'));
    const std::string whole = FileOf(big), older = FileOf(Line("type", "OS4") + Line("config", "older"));
    WriteText(path, whole);
    ASSERT_EQ(WriteSettingsText(prev.c_str(), older), 1);

    std::mt19937 random(20261217);
    std::uniform_int_distribution<int> delayUs(0, 4000);
    const std::set<std::string> expected = {"Ostrale 4.settings.txt", "Ostrale 4.settings.txt.prev"};
    for (int round = 0; round < 400; ++round) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (;;) (void)KeepPreviousSettingsFile(path.c_str());
        }
        usleep(static_cast<useconds_t>(delayUs(random)));
        kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_EQ(Slurp(path), whole) << "round " << round;
        const std::string copy = Slurp(prev);
        ASSERT_TRUE(copy == whole || copy == older) << "round " << round;
        std::set<std::string> left = Names(dir.file(""));
        left.erase("Ostrale 4.settings.txt.prev.tmp");  // the instant between naming and renaming
        ASSERT_EQ(left, expected) << "round " << round;
    }
    ASSERT_EQ(KeepPreviousSettingsFile(path.c_str()), 1);
    EXPECT_EQ(Names(dir.file("")), expected) << "the next copy clears what a kill left";
    EXPECT_EQ(Slurp(prev), whole);

    // What a kill may leave goes with the files after a restore.
    WriteText(stray, "left by a kill");
    Vorn_protocol vp(nullptr);
    vp.kind = KIND_OS4;
    SettingsFileChoice restored;
    restored.ownPrints = {SettingsTextPrint(Slurp(path)), SettingsTextPrint(Slurp(prev))};
    ASSERT_EQ(RemoveRestoredSettingsFiles(&vp, path.c_str(), restored), 1);
    EXPECT_TRUE(Names(dir.file("")).empty());
}

// A FIFO where the seal key should be: an error at once, not a hang, and the
// secret is not written in the clear. The settings file is still written,
// but names both secrets as not kept.
TEST(SealKey, AFifoInItsPlaceIsAnError) {
    itest::TempDir dir{"vorn-sealfifo"};
    itest::SealSandbox seal{dir};
    std::filesystem::create_directories(dir.file("keys"));
    chmod(dir.file("keys").c_str(), 0700);
    ASSERT_EQ(mkfifo(dir.file("keys/seal.key").c_str(), 0600), 0);
    char sealed[plat::kSealedTextMax + 1] = {};
    const auto start = std::chrono::steady_clock::now();
    EXPECT_LT(plat::SealSecret("passwd", "hunter2", sealed, sizeof sealed), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    EXPECT_EQ(std::string(sealed).find("hunter2"), std::string::npos);

    const std::string logPath = dir.file("log.txt"), path = dir.file("Qr50.settings.txt");
    VornLog log(logPath.c_str(), LOG_TRAFFIC, 1);
    Vorn_protocol vp(&log);
    vp.kind = KIND_QR50;
    SettingsRecord& s = vp.loggerSettings;
    s.validMask = SETTING_NAME | SETTING_APNPASSWD | SETTING_AUTHKEY;
    std::snprintf(s.modelName, sizeof s.modelName, "%s", "Qr50");
    std::snprintf(s.deviceName, sizeof s.deviceName, "%s", "LOG7");
    std::snprintf(s.apnPassword, sizeof s.apnPassword, "%s", "hunter2");
    std::snprintf(s.authKey, sizeof s.authKey, "%s", "C0FFEE00C0FFEE00");
    ASSERT_EQ(WriteInfoFile(&vp, path.c_str()), 1);
    EXPECT_EQ(vp.notKept, "passwd, authkey");
    EXPECT_EQ(Slurp(path),
              FileOf(Line("type", "Qr50") + Line("name", "LOG7") + Line("passwd", "") + Line("authkey", "")));
    const std::string logged = Slurp(logPath);
    EXPECT_NE(logged.find("WriteInfoFile could not seal authkey"), std::string::npos);
    EXPECT_EQ(logged.find("hunter2"), std::string::npos);
    EXPECT_EQ(logged.find("C0FFEE"), std::string::npos);
}

}  // namespace
