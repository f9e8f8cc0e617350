// Many units of one kind, one after another in one run of the program: the
// second unit's update captures and writes back only what that unit holds,
// however the first unit's update ended and whatever it left in memory.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/update_texts.h"
#include "sim/sim_logger.h"
#include "ui/ui_dialogs.h"
#include "update_rig.h"

namespace {

using updatetest::UpdateRig;

// The values a simulated Ostrale 4 holds, set onto the one simulated unit by Connect.
struct Os4Unit {
    std::string sn, config, tadj;
    std::vector<std::string> eqn, user;
};

// UnitA has the default equation and user lists and UnitB has none, so any record found on or sent
// to B can only have come from A.
Os4Unit UnitA() { return {"OS4-040217", "4021700", "0.731", sim::Os4DefaultEquations(), sim::Os4DefaultUserTexts()}; }
Os4Unit UnitB() { return {"OS4-050555", "5055500", "0.264", {}, {}}; }

// Another instrument on the cable: its own values, no scripts, not logged in.
void Connect(UpdateRig& rig, const Os4Unit& u) {
    rig.sim->locked([&] {
        rig.os4->clearScripts();
        rig.os4->loggedIn = false;
        auto& v = rig.os4->profile.values;
        v["sn"] = u.sn;
        v["config"] = u.config;
        v["tadj"] = u.tadj;
        rig.os4->eqn = u.eqn;
        rig.os4->user = u.user;
    });
}

// Every text of a unit in one list, in the order sn, config, tadj, equations, user records; none
// of A's may reach the second update.
std::vector<std::string> TextsOf(const Os4Unit& u) {
    std::vector<std::string> t = {u.sn, u.config, u.tadj};
    t.insert(t.end(), u.eqn.begin(), u.eqn.end());
    t.insert(t.end(), u.user.begin(), u.user.end());
    return t;
}

using Dialog = std::pair<std::string, int>;

// How the first unit's update ends.
struct FirstEnd {
    const char* what;
    std::function<void(UpdateRig&)> arrange;
    std::vector<Dialog> dialogs;
    StatusCode result;
};

// The second unit as it is found.
struct SecondCase {
    const char* what;
    std::function<void(UpdateRig&)> arrange;
    std::vector<Dialog> dialogs;
};

void PrintTo(const FirstEnd& c, std::ostream* os) { *os << c.what; }
void PrintTo(const SecondCase& c, std::ostream* os) { *os << c.what; }

// The "updated" ending has no arrangement and no dialogs and returns 1; the refused ending answers
// "get -tadj" with "?", and ID_CANCEL on the retrieve dialog gives ERR_CANCELLED.
const FirstEnd kFirst[] = {
    {"updated", {}, {}, 1},
    // Serial number, configuration and both lists read, then the last value
    // refused: the user keeps the unit as it is.
    {"capture_refused_at_tadj",
     [](UpdateRig& rig) { rig.sim->locked([&] { rig.os4->script("get -tadj", {sim::Step::body("?")}, true); }); },
     {{kSettingsRetrieveTitle, ID_CANCEL}},
     ERR_CANCELLED},
};

// The refused case answers both record reads with "?", and ID_OK on the retrieve dialog lets the
// update go on without records.
const SecondCase kSecond[] = {
    {"own_values_no_records", {}, {}},
    // How many records it holds is not learned and none can be read.
    {"record_reads_refused",
     [](UpdateRig& rig) {
         rig.sim->locked([&] {
             rig.os4->script("get -eqn*", {sim::Step::body("?")}, true);
             rig.os4->script("get -user*", {sim::Step::body("?")}, true);
         });
     },
     {{kSettingsRetrieveTitle, ID_OK}}},
};

// Combine runs every first ending with every second case: 2 by 2, four tests.
class SecondUnit : public ::testing::TestWithParam<std::tuple<FirstEnd, SecondCase>> {};

TEST_P(SecondUnit, GetsNothingOfTheFirst) {
    const FirstEnd& first = std::get<0>(GetParam());
    const SecondCase& second = std::get<1>(GetParam());
    const Os4Unit a = UnitA(), b = UnitB();
    UpdateRig rig;
    rig.UseOs4();
    Connect(rig, a);
    // Faults are scripted before Start so they are in place for the first update.
    if (first.arrange) first.arrange(rig);
    rig.Start({"-rep"});
    for (const Dialog& d : first.dialogs) rig.dialogs.ExpectBox(d.first, d.second);
    ASSERT_EQ(rig.Update(), first.result);
    // Neither first ending leaves a settings file, so nothing of A's on disk can feed the second
    // update.
    ASSERT_FALSE(rig.SettingsFileExists()) << "no file of the first unit's is in play";

    // The rig, controller and state carry over from the first update; only the unit on the cable
    // changes.
    Connect(rig, b);
    if (second.arrange) second.arrange(rig);
    // Clearing the shown dialogs and the command log limits the later checks to the second update.
    rig.dialogs.shown.clear();
    rig.sim->clearLog();
    for (const Dialog& d : second.dialogs) rig.dialogs.ExpectBox(d.first, d.second);
    std::string captured;
    // The settings file is read when the workflow reaches StartLoader; after a successful update
    // it is gone, as the last check of this test shows.
    rig.Workflow().onStep = [&](UpdateStep s) {
        if (s == UpdateStep::StartLoader) captured = ReadFile(rig.SettingsFile());
    };
    ASSERT_EQ(rig.Update(), 1);
    rig.Workflow().onStep = nullptr;
    std::vector<std::string> titles;
    for (const Dialog& d : second.dialogs) titles.push_back(d.first);
    // The titles shown must match the second case's dialogs exactly, in order: none left over from
    // the first update.
    EXPECT_EQ(rig.Titles(), titles);

    // Captured into the second unit's file: its own values alone.
    EXPECT_NE(captured.find("sn=\"" + b.sn + "\""), std::string::npos) << captured;
    for (const std::string& t : TextsOf(a))
        EXPECT_EQ(captured.find(t), std::string::npos) << t << " of the first unit in the file";
    // Written onto the second unit: nothing of the first.
    const std::vector<std::string> sent = rig.sim->commands();
    for (const std::string& c : sent) {
        for (const std::string& t : TextsOf(a)) EXPECT_EQ(c.find(t), std::string::npos) << "sent \"" << c << "\"";
        // rfind(prefix, 0) == 0 is a starts-with test; B had no records, so no set -eqn or set
        // -user command may be sent at all.
        EXPECT_NE(c.rfind("set -eqn", 0), 0u) << c;
        EXPECT_NE(c.rfind("set -user", 0), 0u) << c;
    }
    // After the update the unit still holds B's values and empty lists.
    rig.sim->locked([&] {
        auto& v = rig.os4->profile.values;
        EXPECT_EQ(v["sn"], b.sn);
        EXPECT_EQ(v["config"], b.config);
        EXPECT_EQ(v["tadj"], b.tadj);
        EXPECT_TRUE(rig.os4->eqn.empty());
        EXPECT_TRUE(rig.os4->user.empty());
    });
    EXPECT_FALSE(rig.SettingsFileExists());
}

INSTANTIATE_TEST_SUITE_P(Table, SecondUnit,
                         ::testing::Combine(::testing::ValuesIn(kFirst), ::testing::ValuesIn(kSecond)),
                         [](const ::testing::TestParamInfo<SecondUnit::ParamType>& i) {
                             // A name such as "updated_then_record_reads_refused".
                             return std::string(std::get<0>(i.param).what) + "_then_" + std::get<1>(i.param).what;
                         });

// Two loggers of one kind through a firmware file of that kind; each comes
// back from the new firmware blank, so what the restore writes is all it has.
sim::LoggerStore LoggerA() {
    sim::LoggerStore s;
    s.name = "UNITA";
    s.sn = "SN-40217";
    s.interval = 611;
    s.padc = 1511;
    s.ports = {11, 12, 13, 14, 15};
    s.build = "BA-40217";
    return s;
}

sim::LoggerStore LoggerB() {
    sim::LoggerStore s;
    s.name = "UNITB";
    s.sn = "SN-50555";
    s.interval = 922;
    s.padc = 1822;
    s.ports = {21, 22, 23, 24, 25};
    s.build = "BB-50555";
    return s;
}

TEST(SecondLogger, GetsNothingOfTheFirst) {
    UpdateRig rig;
    auto logger = sim::MakeLogger("qr5b", LoggerA());
    sim::LoaderConfig c;
    c.loaderBaud = 9600;
    c.address20 = false;
    c.versionAfterUpload = "QR5B 2.05";
    rig.loader = std::make_shared<sim::LoaderFarEnd>(c);
    sim::AttachLoader(logger, rig.loader);
    // The far end answers "Code Good!" to post -init and OK to both resets, so the update can run
    // without any dialog.
    logger->on("post -init",
               [](sim::TextInstrument& t, sim::Link& l, const std::string&) { t.reply(l, "Code Good!"); });
    for (const char* reset : {"reset -eqn", "reset -users"})
        logger->on(reset, [](sim::TextInstrument& t, sim::Link& l, const std::string&) { t.replyOk(l); });
    rig.UseFarEnd(logger, 9600);
    // The wrapped restart blanks the store before calling the previous onRestart, so what the
    // logger holds afterwards is only what the restore writes; the weak_ptr keeps the loader's
    // callback from owning the logger, and a logger already gone is skipped.
    rig.sim->locked([&] {
        auto restart = rig.loader->onRestart;
        std::weak_ptr<sim::LoggerSim> weak = logger;
        rig.loader->onRestart = [restart, weak](sim::Link& link, const std::string& version) {
            if (auto l = weak.lock()) {
                l->store.name = "BLANK";
                l->store.sn = "";
                l->store.interval = 0;
                l->store.padc = 0;
                l->store.ports = {0, 0, 0, 0, 0};
                l->store.build = "";
            }
            restart(link, version);
        };
    });
    rig.Start({"-rep"});
    rig.OpenFirmware("QR5B 2-05.txt", updatetest::SmallImage());
    // The file is taken as a QR5B image, the same kind as the logger.
    ASSERT_EQ(rig.state.LoaderHost->imageKind, KIND_QR5B);
    ASSERT_EQ(rig.Update(), 1);
    ASSERT_TRUE(rig.dialogs.shown.empty()) << rig.dialogs.shown.front().title;
    // A's serial number is back after the blanking restart, so the first restore wrote A's values.
    rig.sim->locked([&] { ASSERT_EQ(logger->store.sn, "SN-40217"); });

    // The second logger cannot tell its sampling rate.
    rig.sim->locked([&] {
        // B takes the logger's place with an older version, logged out, and "get -padc" answered
        // with "?".
        logger->store = LoggerB();
        logger->profile.version = "QR5B 2.04";
        logger->loggedIn = false;
        logger->script("get -padc", {sim::Step::body("?")}, true);
    });
    rig.sim->clearLog();
    std::string captured;
    rig.Workflow().onStep = [&](UpdateStep s) {
        if (s == UpdateStep::StartLoader) captured = ReadFile(rig.SettingsFile());
    };
    ASSERT_EQ(rig.Update(), 1);
    rig.Workflow().onStep = nullptr;
    EXPECT_TRUE(rig.dialogs.shown.empty()) << rig.dialogs.shown.front().title;

    // A's values are looked for with quotes around them, so only a whole quoted value in the file
    // counts.
    const std::vector<std::string> firsts = {"UNITA", "SN-40217", "611", "1511", "11 12 13 14 15", "BA-40217"};
    EXPECT_NE(captured.find("sn=\"SN-50555\""), std::string::npos) << captured;
    for (const std::string& t : firsts)
        EXPECT_EQ(captured.find("\"" + t + "\""), std::string::npos) << t << " of the first logger in the file";
    for (const std::string& cmd : rig.sim->commands()) {
        for (const std::string& t : firsts) EXPECT_EQ(cmd.find(t), std::string::npos) << "sent \"" << cmd << "\"";
        EXPECT_NE(cmd.rfind("set -padc", 0), 0u) << "a rate that was not read is not written: " << cmd;
    }
    rig.sim->locked([&] {
        const sim::LoggerStore& s = logger->store;
        EXPECT_EQ(s.name, "UNITB");
        EXPECT_EQ(s.sn, "SN-50555");
        EXPECT_EQ(s.interval, 922);
        // padc stays 0, the value the blanking restart left, because the unread rate was never
        // written back.
        EXPECT_EQ(s.padc, 0) << "left as the new firmware has it";
        EXPECT_EQ(s.ports, (std::array<int, 5>{21, 22, 23, 24, 25}));
        EXPECT_EQ(s.build, "BB-50555");
    });
    EXPECT_FALSE(rig.SettingsFileExists());
}

}  // namespace
