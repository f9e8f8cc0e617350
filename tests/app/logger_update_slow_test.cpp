// A Survane's ordinary update through the window, its firmware from a file
// of its kind: the new firmware comes up without the logger's settings, and
// the run writes back what was captured, ends whole and keeps no file.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "sim/sim_logger.h"
#include "update_rig.h"

namespace {

using updatetest::UpdateRig;

TEST(SurvaneUpdate, EndsWholeWithEveryValueBackAndNoFile) {
    UpdateRig rig;
    auto logger = sim::MakeLogger("vs");
    sim::LoaderConfig c;
    c.loaderBaud = 9600;
    c.address20 = false;
    c.versionAfterUpload = "VS 1.10";
    rig.loader = std::make_shared<sim::LoaderFarEnd>(c);
    sim::AttachLoader(logger, rig.loader);
    // What the run asks of the logger besides its settings.
    auto answer = [](std::string body) {
        return [body](sim::TextInstrument& t, sim::Link& l, const std::string&) {
            body.empty() ? t.replyOk(l) : t.reply(l, body);
        };
    };
    logger->on("post -init", answer("Code Good!"));
    logger->on("get -batt", answer("85"));
    for (const char* command : {"yes", "reset -eqn", "reset -users"}) logger->on(command, answer(""));
    const sim::LoggerStore before = logger->store;
    rig.UseFarEnd(logger, 9600);
    rig.sim->locked([&] {
        auto restart = rig.loader->onRestart;
        std::weak_ptr<sim::LoggerSim> weak = logger;
        rig.loader->onRestart = [restart, weak](sim::Link& link, const std::string& version) {
            if (auto l = weak.lock()) l->store = sim::OtherLoggerStore();
            restart(link, version);
        };
    });
    rig.Start({"-rep"});
    rig.OpenFirmware("VS 1-10.txt", updatetest::SmallImage());
    ASSERT_EQ(rig.state.LoaderHost->imageKind, KIND_VS);

    EXPECT_EQ(rig.Update(), 1);
    EXPECT_TRUE(rig.dialogs.shown.empty()) << rig.dialogs.shown.front().title << ": " << rig.dialogs.shown.front().text;
    rig.sim->locked([&] {
        const sim::LoggerStore& s = logger->store;
        EXPECT_EQ(logger->profile.version, "VS 1.10");
        EXPECT_EQ(s.name, before.name);
        EXPECT_EQ(s.sn, before.sn);
        EXPECT_EQ(s.data, before.data);
        EXPECT_EQ(s.rch, before.rch);
        EXPECT_EQ(s.rsch, before.rsch);
    });
    EXPECT_EQ(rig.sim->countPrefix("set -trait"), 0u);
    EXPECT_FALSE(rig.SettingsFileExists());
    const std::string log = rig.LogText();
    EXPECT_EQ(log.find("could not write"), std::string::npos);
    EXPECT_EQ(log.find("Kept the settings file"), std::string::npos);
}

}  // namespace
