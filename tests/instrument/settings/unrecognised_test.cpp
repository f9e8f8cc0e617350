// Files at the settings file's names that the reader cannot take as this
// kind's settings (another kind's, a NUL byte, no type line) are nobody's to
// replace or remove: a capture keeps them aside whole and says so, and
// neither a take-back nor a removal after a restore touches them. A file
// written back with LF line ends alone is read as its CR LF twin: the unit's
// own, with the same values.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "instrument/settings/fixture.h"

namespace {

using itest::Bench;
using itest::FileOf;
using itest::LfOnly;
using itest::Line;
using itest::Names;
using itest::Slurp;
using itest::ValueIn;
using itest::WriteText;

constexpr const char* kUnit = "OS4-000042";  // the simulated unit's serial number

// Where the file lies before the capture.
enum class At { Usual, Previous, KeptOwn };

struct UnrecognisedCase {
    const char* what;
    std::string text;
    const char* why;  // the end of the log line that keeps it aside
};

void PrintTo(const UnrecognisedCase& c, std::ostream* os) { *os << c.what; }

std::string Os4Lines(const std::string& config) {
    return Line("type", "OS4") + Line("sn", kUnit) + Line("config", config);
}

std::string NulInHeader() {
    std::string text = FileOf(Os4Lines("4021"));
    text[5] = '\0';
    return text;
}

const UnrecognisedCase kUnrecognised[] = {
    {"another_kind", FileOf(Line("type", "Qr50") + Line("sn", kUnit) + Line("config", "4021")),
     ": it holds no settings of this kind (error -30)"},
    {"no_type_line", FileOf(Line("sn", kUnit) + Line("config", "4021")),
     ": it holds no settings of this kind (error -30)"},
    {"empty", "", ": it holds no settings of this kind (error -30)"},
    {"nul_in_its_header", NulInHeader(), ": it holds a NUL byte"},
    {"nul_after_its_serial_number", FileOf(Os4Lines("4021")) + std::string(1, '\0') + Line("eqn00", "Depth A"),
     ": it holds a NUL byte"},
};

class Unrecognised : public ::testing::TestWithParam<UnrecognisedCase> {
protected:
    void SetUp() override {
        std::filesystem::create_directories(folder);
        b.connectQuiet();
    }
    // Sets the folder up with the file at place; where it is to be found
    // after each step.
    std::string lay(At place) {
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        switch (place) {
            case At::Usual: WriteText(path, GetParam().text); return KeptSettingsFilePath(path.c_str(), "");
            case At::Previous:
                // The unit's own usual file, agreeing with it: it becomes
                // the ".prev" copy.
                WriteText(path, FileOf(Os4Lines("1234")));
                WriteText(path + kPreviousSuffix, GetParam().text);
                return KeptSettingsFilePath(path.c_str(), "");
            case At::KeptOwn: {
                const std::string at = KeptSettingsFilePath(path.c_str(), kUnit);
                WriteText(at, GetParam().text);
                return at;
            }
        }
        return {};
    }

    Bench<sim::Os4Instrument> b;
    itest::SealSandbox seal{b.dir};
    std::string folder = b.dir.file("data");
    std::string path = folder + "/Ostrale 4.settings.txt";
};

TEST_P(Unrecognised, IsKeptWholeThroughCaptureTakeBackAndRemoval) {
    const UnrecognisedCase& c = GetParam();
    for (const At place : {At::Usual, At::Previous, At::KeptOwn}) {
        SCOPED_TRACE(static_cast<int>(place));
        const std::string from = place == At::Previous ? path + kPreviousSuffix : path;
        const std::string kept = lay(place);
        const size_t logFrom = b.logText().size();

        SettingsFileChoice first;
        ASSERT_EQ(VPSaveInfo(&b.vp, path.c_str(), &first), 1);
        ASSERT_TRUE(std::filesystem::is_regular_file(kept));
        ASSERT_EQ(Slurp(kept), c.text) << "its bytes, all of them";
        EXPECT_EQ(ValueIn(Slurp(path), "sn"), kUnit) << "the capture is written";
        const std::string log = b.logText().substr(logFrom);
        const std::string line = "VPSaveInfo kept the settings file " + from + " as " + kept + c.why;
        EXPECT_EQ(log.find(line) != std::string::npos, place != At::KeptOwn) << log;
        if (place == At::Previous) {
            EXPECT_EQ(Slurp(path + kPreviousSuffix), FileOf(Os4Lines("1234"))) << "the unit's file is the copy";
        }

        // The run stops before its loader: what it wrote is taken back.
        EXPECT_EQ(WithdrawCapturedSettings(&b.vp, path.c_str(), first), 1);
        ASSERT_TRUE(std::filesystem::is_regular_file(kept));
        ASSERT_EQ(Slurp(kept), c.text) << "after the take-back";

        // Another run goes through: the unit's files go, this one stays.
        SettingsFileChoice second;
        ASSERT_EQ(VPSaveInfo(&b.vp, path.c_str(), &second), 1);
        ASSERT_EQ(RemoveRestoredSettingsFiles(&b.vp, path.c_str(), second), 1);
        EXPECT_EQ(Names(folder), std::set<std::string>{std::filesystem::path(kept).filename().string()});
        EXPECT_EQ(Slurp(kept), c.text) << "after the removal";
    }
}

INSTANTIATE_TEST_SUITE_P(Table, Unrecognised, ::testing::ValuesIn(kUnrecognised),
                         [](const ::testing::TestParamInfo<UnrecognisedCase>& i) { return std::string(i.param.what); });

// The unit's own file, written back with LF line ends: recognised as its
// own by the serial number, asked about alike, and restored alike on the
// resume path, as its CR LF twin is.
TEST(LfOnlyOwnFile, IsTheUnitsOwnAsItsCrLfTwin) {
    const std::string twin = FileOf(Os4Lines("4021") + Line("tadj", "0.15") + Line("eqn00", "Depth A"));
    struct Seen {
        std::vector<SettingDifference> asked;
        std::string saved, previous;
        std::set<std::string> names;
        std::string serial, config, eqn;  // of the restore on the resume path
    };
    std::vector<Seen> seen;
    for (const std::string& own : {twin, LfOnly(twin)}) {
        SCOPED_TRACE(own == twin ? "CR LF" : "LF");
        Bench<sim::Os4Instrument> b;
        itest::SealSandbox seal{b.dir};
        b.connectQuiet();
        const std::string folder = b.dir.file("data"), path = folder + "/Ostrale 4.settings.txt";
        std::filesystem::create_directories(folder);
        WriteText(path, own);
        Seen s;
        SettingsFileChoice choice;
        choice.ask = [&s](const EarlierSettingsFile& f) {
            s.asked = f.differences;
            return true;
        };
        ASSERT_EQ(VPSaveInfo(&b.vp, path.c_str(), &choice), 1);
        s.saved = Slurp(path);
        s.previous = Slurp(path + kPreviousSuffix);
        s.names = Names(folder);
        EXPECT_EQ(s.previous, own) << "the earlier copy is the file as it was";
        EXPECT_EQ(b.logText().find("found no settings of this kind"), std::string::npos);

        // Only the loader answers in the next run: the file is restored.
        std::filesystem::remove(path + kPreviousSuffix);
        WriteText(path, own);
        b.vp.settingsCaptured = 0;
        b.vp.instSettings = InstrumentSettings{};
        SettingsFileChoice resumed;
        resumed.ask = [](const EarlierSettingsFile&) {
            ADD_FAILURE() << "the usual file alone is restored unasked";
            return false;
        };
        ASSERT_EQ(VPRestoreInfo(&b.vp, path.c_str(), nullptr, &resumed), 1);
        s.serial = resumed.serial;
        b.withInst([&s](sim::Os4Instrument& i) {
            s.config = i.profile.values["config"];
            s.eqn = i.eqn.empty() ? "" : i.eqn.front();
            return 0;
        });
        ASSERT_EQ(RemoveRestoredSettingsFiles(&b.vp, path.c_str(), resumed), 1);
        EXPECT_TRUE(Names(folder).empty()) << "removed as the unit's own";
        seen.push_back(s);
    }
    ASSERT_EQ(seen.size(), 2u);
    const Seen& crlf = seen[0];
    const Seen& lf = seen[1];
    EXPECT_EQ(crlf.asked, (std::vector<SettingDifference>{{"config", "1234", "4021"}, {"eqn", "", "", 3, 1}}));
    EXPECT_EQ(lf.asked, crlf.asked);
    EXPECT_EQ(ValueIn(crlf.saved, "config"), "4021");
    EXPECT_EQ(lf.saved, crlf.saved) << "the same capture written";
    EXPECT_EQ(lf.names, crlf.names);
    EXPECT_EQ(crlf.serial, kUnit);
    EXPECT_EQ(lf.serial, crlf.serial);
    EXPECT_EQ(crlf.config, "4021");
    EXPECT_EQ(lf.config, crlf.config);
    EXPECT_EQ(crlf.eqn, "Depth A");
    EXPECT_EQ(lf.eqn, crlf.eqn);
}

}  // namespace
