// Two windows on one computer update two units of one kind at once: both
// read, move and write the same data folder. Every move and removal goes by
// what a file holds at that moment, under the folder's lock, which is never
// held across a question: nothing of one unit is lost or taken by the other.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <thread>

#include "settings_fixture.h"

namespace {

using itest::Bench;
using itest::FileOf;
using itest::Names;
using itest::Slurp;
using itest::ValueIn;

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
    std::map<std::string, std::string> held() const {
        std::map<std::string, std::string> out;
        for (const std::string& n : Names(folder)) {
            const std::string text = Slurp(folder + "/" + n);
            out[ValueIn(text, "sn")] += (out.count(ValueIn(text, "sn")) ? "," : "") + ValueIn(text, "config");
        }
        return out;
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
        ASSERT_EQ(ra, 1);
        ASSERT_EQ(rb, 1);
        ASSERT_EQ(held(), (std::map<std::string, std::string>{{"40217", "4021"}, {"50555", "5055"}}));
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

}  // namespace
