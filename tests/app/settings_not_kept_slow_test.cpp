// Settings a capture reads but cannot keep, through the window: a secret
// that cannot be sealed, and values or records no restore could send back.
// The user is asked, naming them, before anything is erased; only a capture
// that holds nothing at all is a "Settings Error".
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/update_texts.h"
#include "platform/secret_seal.h"
#include "sim/sim_logger.h"
#include "ui/ui_dialogs.h"
#include "update_rig.h"

namespace {

using updatetest::UpdateRig;

std::string NotKeptText(const std::string& names) {
    return "The Ostrale 4 Firmware Updater could not keep these settings of your Ostrale 4:\n" + names +
           "\n\nThey will not be restored after the update.\n\n"
           "Click OK to continue loading new firmware.\n"
           "Click CANCEL to stop without changing your Ostrale 4.";
}

// The seal key in a folder of the test's own, for the test's lifetime.
class SealKeyIn {
public:
    explicit SealKeyIn(const std::string& folder) : folder_(folder) {
        std::filesystem::create_directories(folder_);
        chmod(folder_.c_str(), 0700);
        std::ofstream(folder_ + "/machine-id") << "6f1c0de2a9b84e21b0d5c3a7e4f80912\n";
        plat::SealRedirect((folder_ + "/keys").c_str(), (folder_ + "/machine-id").c_str());
    }
    ~SealKeyIn() { plat::SealRedirect(nullptr, nullptr); }
    // A FIFO where the key would be: nothing can be sealed.
    void MakeUnusable() const {
        std::filesystem::create_directories(folder_ + "/keys");
        chmod((folder_ + "/keys").c_str(), 0700);
        ASSERT_EQ(mkfifo((folder_ + "/keys/seal.key").c_str(), 0600), 0);
    }

private:
    std::string folder_;
};

// A Qr50 with an access-point password and an authentication key, updated
// by a window that took a Qr50 firmware file.
TEST(SettingsNotKept, SecretsThatCannotBeSealedAreNamedBeforeTheErase) {
    UpdateRig rig;
    SealKeyIn seal(rig.home.Root() + "/seal");
    seal.MakeUnusable();
    auto logger = sim::MakeLogger("qr50");
    ASSERT_TRUE(logger);
    rig.loader = std::make_shared<sim::LoaderFarEnd>(sim::LoaderConfig{});
    sim::AttachLoader(logger, rig.loader);
    rig.UseFarEnd(logger, 9600);
    rig.Start({"-rep"});
    rig.OpenFirmware("QR50 2-02.txt", updatetest::SmallImage());
    ASSERT_EQ(rig.state.LoaderHost->imageKind, KIND_QR50);
    const sim::LoggerStore store = rig.sim->locked([&] { return logger->store; });

    const std::string path = rig.home.DataFolder() + "/Qr50.settings.txt";
    std::string file;
    rig.dialogs.ExpectBox(kSettingsNotKeptTitle, ID_CANCEL, [&] { file = ReadFile(path); });
    EXPECT_EQ(rig.Update(), ERR_CANCELLED);
    ASSERT_EQ(rig.dialogs.shown.size(), 1u);
    // Held in memory, they go back when the run completes: only a run that
    // does not finish loses them.
    EXPECT_EQ(rig.dialogs.shown[0].text,
              "The Ostrale 4 Firmware Updater could not keep these settings of your Qr50:\npasswd, authkey\n\n"
              "They are kept only until the end of this run:\nthey are lost if the update does not finish.\n\n"
              "Click OK to continue loading new firmware.\n"
              "Click CANCEL to stop without changing your Qr50.");
    EXPECT_EQ(rig.sim->countPrefix("boot"), 0u) << "no loader traffic";
    EXPECT_TRUE(rig.PortsClosed());
    ASSERT_NE(file.find("passwd=\"\""), std::string::npos) << "written empty while the question was open";
    EXPECT_FALSE(std::filesystem::exists(path)) << "nothing was erased: the file this run wrote goes";
    const std::string log = rig.LogText();
    for (const std::string& secret : {store.passwd, store.authkey}) {
        EXPECT_EQ(file.find(secret), std::string::npos);
        EXPECT_EQ(log.find(secret), std::string::npos);
    }
    EXPECT_NE(log.find("WriteInfoFile could not seal passwd"), std::string::npos);
}

// A value no restore could send (here a TAB, or DEL) is not captured. In
// the last step of kind 15's capture (tadj) or inside a record list it is
// named like any other setting not kept, with or without "-rep"; OK goes on
// without it and the rest comes back.
struct UnsendableCase {
    const char* what;
    std::vector<std::string> args;
};

void PrintTo(const UnsendableCase& c, std::ostream* os) { *os << c.what; }

class Unsendable : public ::testing::TestWithParam<UnsendableCase> {};

TEST_P(Unsendable, NamedBeforeTheEraseAndLeftOut) {
    UpdateRig rig;
    rig.UseOs4();
    rig.sim->locked([&] {
        rig.os4->profile.values["tadj"] = "0.1\t5";
        rig.os4->eqn[1] = "Depth d=2*x\x7f";
    });
    rig.Start(GetParam().args);
    rig.dialogs.ExpectBox(kSettingsNotKeptTitle, ID_CANCEL);
    EXPECT_EQ(rig.Update(), ERR_CANCELLED);
    ASSERT_EQ(rig.Titles(), std::vector<std::string>{kSettingsNotKeptTitle});
    EXPECT_EQ(rig.dialogs.shown[0].text, NotKeptText("eqn, tadj"));
    EXPECT_EQ(rig.sim->countPrefix("boot"), 0u) << "nothing erased";

    rig.dialogs.shown.clear();
    rig.dialogs.ExpectBox(kSettingsNotKeptTitle, ID_OK);
    ASSERT_EQ(rig.Update(), 1);
    EXPECT_EQ(rig.Titles(), std::vector<std::string>{kSettingsNotKeptTitle});
    rig.sim->locked([&] {
        EXPECT_EQ(rig.os4->eqn, (std::vector<std::string>{"pH 7.0+0.1*x", "Soil_water 0.5*x+1.2"}));
        EXPECT_EQ(rig.os4->user.size(), 3u);
        EXPECT_EQ(rig.os4->profile.values["config"], "1234");
        EXPECT_EQ(rig.os4->profile.values["sn"], "OS4-000042");
    });
    EXPECT_EQ(rig.sim->count("set -tadj 0.1\t5"), 0u);
}

const UnsendableCase kUnsendable[] = {
    {"no_options", {}},
    {"rep", {"-rep"}},
};

INSTANTIATE_TEST_SUITE_P(Table, Unsendable, ::testing::ValuesIn(kUnsendable),
                         [](const ::testing::TestParamInfo<UnsendableCase>& i) { return std::string(i.param.what); });

// Nothing at all that could be kept is a capture that failed as a whole.
TEST(SettingsNotKept, NothingKeptIsASettingsError) {
    UpdateRig rig;
    rig.UseOs4();
    rig.sim->locked([&] {
        for (const char* key : {"sn", "config", "tadj"}) rig.os4->profile.values[key] = "x\ty";
        for (std::string& e : rig.os4->eqn) e += "\t";
        for (std::string& u : rig.os4->user) u += "\t";
    });
    rig.Start();
    rig.dialogs.ExpectDialog(kSettingsErrorTitle);
    EXPECT_LT(rig.Update(), 0);
    EXPECT_EQ(rig.Titles(), std::vector<std::string>{kSettingsErrorTitle});
    EXPECT_EQ(rig.sim->countPrefix("boot"), 0u);
    EXPECT_FALSE(rig.SettingsFileExists());
}

}  // namespace
