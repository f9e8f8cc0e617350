// The restore's read of the settings file takes only a regular file: a link
// in its place to another unit's settings (or to anything else) is refused
// as the capture's reads refuse it, and a link to nothing is a missing file;
// either way nothing reaches the instrument.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "instrument/settings/fixture.h"

namespace {

using itest::Bench;
using itest::FileOf;
using itest::Line;
using itest::Slurp;
using itest::WriteText;

enum class Place { Regular, LinkToFile, LinkToFolder, LinkLoop, DanglingLink, LinkToDanglingLink, LinkBelowAFile };

struct PlaceCase {
    const char* what;
    Place place;
    StatusCode result;
};

void PrintTo(const PlaceCase& c, std::ostream* os) { *os << c.what; }

class RestoreRead : public ::testing::TestWithParam<PlaceCase> {};

TEST_P(RestoreRead, TakesOnlyARegularFile) {
    const PlaceCase& c = GetParam();
    itest::TempDir dir{"vorn-restore-link"};
    const std::string path = dir.file("Ostrale 4.settings.txt"), other = dir.file("another unit.txt");
    const std::string text = FileOf(Line("type", "OS4") + Line("config", "8800") + Line("eqn00", "Other 1*x"));
    switch (c.place) {
        case Place::Regular: WriteText(path, text); break;
        case Place::LinkToFile:
            WriteText(other, text);
            ASSERT_EQ(::symlink(other.c_str(), path.c_str()), 0);
            break;
        case Place::LinkToFolder: ASSERT_EQ(::symlink(dir.path().c_str(), path.c_str()), 0); break;
        case Place::LinkLoop:
            ASSERT_EQ(::symlink(path.c_str(), other.c_str()), 0);
            ASSERT_EQ(::symlink(other.c_str(), path.c_str()), 0);
            break;
        case Place::DanglingLink: ASSERT_EQ(::symlink(dir.file("gone.txt").c_str(), path.c_str()), 0); break;
        case Place::LinkToDanglingLink:
            ASSERT_EQ(::symlink(dir.file("gone.txt").c_str(), other.c_str()), 0);
            ASSERT_EQ(::symlink(other.c_str(), path.c_str()), 0);
            break;
        case Place::LinkBelowAFile:
            WriteText(other, text);
            ASSERT_EQ(::symlink((other + "/x.txt").c_str(), path.c_str()), 0);
            break;
    }
    Vorn_protocol vp(nullptr);
    vp.kind = KIND_OS4;
    EXPECT_EQ(ReadInfoFile(&vp, path.c_str()), c.result);
    const bool taken = c.result == 1;
    EXPECT_EQ(std::string(vp.instSettings.config), taken ? "8800" : "");
    EXPECT_EQ(vp.instSettings.mask != 0, taken);
    EXPECT_EQ(vp.eqnRecords.count, taken ? 1 : 0);
}

const PlaceCase kPlaces[] = {
    {"regular", Place::Regular, 1},
    {"link_to_a_file", Place::LinkToFile, ERR_SETTINGS_FILE_HANDLE},
    {"link_to_a_folder", Place::LinkToFolder, ERR_SETTINGS_FILE_HANDLE},
    {"link_loop", Place::LinkLoop, ERR_SETTINGS_FILE_HANDLE},
    {"dangling_link", Place::DanglingLink, ERR_SETTINGS_FILE_MISSING},
    {"link_to_a_dangling_link", Place::LinkToDanglingLink, ERR_SETTINGS_FILE_MISSING},
    {"link_below_a_file", Place::LinkBelowAFile, ERR_SETTINGS_FILE_MISSING},
};

INSTANTIATE_TEST_SUITE_P(Table, RestoreRead, ::testing::ValuesIn(kPlaces),
                         [](const ::testing::TestParamInfo<PlaceCase>& i) { return std::string(i.param.what); });

// Nothing captured in this run, and a link where the file would be: the
// restore says why and writes nothing; the link's target is left alone.
TEST(RestoreFromALink, WritesNothing) {
    Bench<> b;
    b.connectQuiet();
    const std::string path = b.dir.file("Ostrale 4.settings.txt"), other = b.dir.file("another unit.txt");
    const std::string text = FileOf(Line("type", "OS4") + Line("config", "8800") + Line("tadj", "0.9"));
    WriteText(other, text);
    ASSERT_EQ(::symlink(other.c_str(), path.c_str()), 0);
    EXPECT_EQ(VPRestoreInfo(&b.vp, path.c_str(), nullptr), ERR_SETTINGS_FILE_HANDLE);
    EXPECT_EQ(b.sim.countPrefix("set -"), 0u);
    EXPECT_EQ(Slurp(other), text);
    EXPECT_NE(b.logText().find("VPRestoreInfo received error -106 trying to read device settings from " + path),
              std::string::npos);
}

}  // namespace
