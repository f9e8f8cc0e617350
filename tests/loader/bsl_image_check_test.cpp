// The check of a held image's reset vector, apart from the reader: the reader
// takes every one of these files, and the check says which could start the
// instrument once the flash is erased and the image written.
#include "loader/bsl_image_check.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "loader/loader_test_util.h"
#include "loader/vorn_bsl.h"

using loadertest::Slurp;
using loadertest::TempDir;
using loadertest::WriteFile;

namespace {

// A TI-TXT file's text, the name it is written under, and the fault the check should report once
// the file is loaded.
struct ResetCase {
    const char* what;
    std::string file;
    const char* name;
    ResetVectorFault fault;
};

void PrintTo(const ResetCase& c, std::ostream* os) { *os << c.what; }

// A file of the repository's firmware folder, with one piece replaced.
std::string Repo(const char* file, const std::string& from = "", const std::string& to = "") {
    std::string text = Slurp((std::filesystem::path(loadertest::StandInFile()).parent_path() / file).string());
    if (!from.empty()) {
        // The last occurrence is replaced, which is where these files carry their reset vector; a
        // piece that is not found fails the test and leaves the text unchanged.
        const size_t at = text.rfind(from);
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos) text.replace(at, from.size(), to);
    }
    return text;
}

class HeldImageReset : public ::testing::TestWithParam<ResetCase> {};

// The reader must accept every file with status 1; only the check on the held text, length and
// vectors tells the cases apart.
TEST_P(HeldImageReset, Table) {
    const ResetCase& c = GetParam();
    TempDir dir;
    WriteFile(dir.file(c.name), c.file);
    VornBSLHost host(nullptr);
    ASSERT_EQ(BSLLoadTIFile(&host, dir.file(c.name).c_str()), 1);
    EXPECT_EQ(HeldImageResetFault(host.imageText, host.imageLength, host.vectors), c.fault);
}

constexpr ResetVectorFault kStarts = ResetVectorFault::None;
constexpr ResetVectorFault kNoData = ResetVectorFault::NoData;

// Vector bytes come low then high: "00 24" is 0x2400, and "02 24" is 0x2402, the last word of a
// four-byte section at 0x2400 but one past a two-byte one. "00 FA" and "FE FD" lie in the loader's
// window and pass without data, while 0xFE00 does not. "@FFFC 00 24 FC FF" points reset at 0xFFFC,
// the table itself, and gets NoData.
INSTANTIATE_TEST_SUITE_P(
    Cases, HeldImageReset,
    ::testing::Values(
        ResetCase{"the built-in image's file", Repo("OS4 2-02.txt"), "OS4 2-02.txt", kStarts},
        ResetCase{"the sensor image's file", Repo("8RA 2-50.txt"), "8RA 2-50.txt", kStarts},
        ResetCase{"the first data word", "@2400\n01 02 03 04\n@FFFE\n00 24\nq\n", "Release.txt", kStarts},
        ResetCase{"the last data word", "@2400\n01 02 03 04\n@FFFE\n02 24\nq\n", "Release.txt", kStarts},
        ResetCase{"lower-case digits", "@2400\nab cd\n@FFFE\n00 24\nq\n", "Release.txt", kStarts},
        ResetCase{"a second section", "@2400\n01 02\n@5000\n03 04\n@FFFE\n00 50\nq\n", "Release.txt", kStarts},
        ResetCase{"the loader's window", "@2400\n01 02\n@FFFE\n00 FA\nq\n", "Release.txt", kStarts},
        ResetCase{"the window's last word", "@2400\n01 02\n@FFFE\nFE FD\nq\n", "Release.txt", kStarts},
        ResetCase{"a given byte of a section on an odd address", "@2401\n01 02\n@FFFE\n02 24\nq\n", "Release.txt",
                  kStarts},
        ResetCase{"erased, given as FFFF", "@2400\n01 02\n@FFFE\nFF FF\nq\n", "Release.txt", ResetVectorFault::Erased},
        ResetCase{"odd, inside the data", "@2400\n01 02 03 04\n@FFFE\n01 24\nq\n", "Release.txt",
                  ResetVectorFault::OddAddress},
        ResetCase{"RAM", "@2400\n01 02\n@FFFE\n00 02\nq\n", "Release.txt", kNoData},
        ResetCase{"flash the image leaves empty", "@2400\n01 02\n@FFFE\n00 90\nq\n", "Release.txt", kNoData},
        ResetCase{"one word past the data", "@2400\n01 02\n@FFFE\n02 24\nq\n", "Release.txt", kNoData},
        ResetCase{"the word below a section on an odd address", "@2401\n01 02 03\n@FFFE\n00 24\nq\n", "Release.txt",
                  kNoData},
        // The held word's high byte is only the padding of the section's one byte.
        ResetCase{"the pad byte of a section on an odd address", "@2401\n01\n@FFFE\n02 24\nq\n", "Release.txt",
                  kNoData},
        ResetCase{"0xFE00, just past the window, empty", "@2400\n01 02\n@FFFE\n00 FE\nq\n", "Release.txt", kNoData},
        ResetCase{"the vector table", "@2400\n01 02\n@FFFC\n00 24 FC FF\nq\n", "Release.txt", kNoData},
        ResetCase{"0x4400 with data only at 0x2400", "@2400\n01 02 03\n@FFFE\n00 44\nq\n", "Release.txt", kNoData},
        ResetCase{"the built-in image's file, reset past its word at 0xFE00",
                  Repo("OS4 2-02.txt", "00 24\nq", "02 FE\nq"), "OS4 2-02.txt", kNoData}),
    [](const auto& tp) { return loadertest::CaseName(tp.param.what); });

// The text is read no further than its length or its NUL, whatever follows.
TEST(HeldImageReset, ReadsOnlyTheTextItIsGiven) {
    uint32_t vectors[kVectorCount];
    // Every vector but the last is erased; the last, the reset vector, points at the second
    // section.
    for (uint32_t& v : vectors) v = 0xFFFF;
    vectors[kVectorCount - 1] = 0x5000;
    // In the held form an "@" and a five-digit address are followed by each word as four digits,
    // high byte first, so bytes 01 02 become "0201".
    const char text[] = "@0240002010403@0500006050807";
    EXPECT_EQ(HeldImageResetFault(text, sizeof text - 1, vectors), ResetVectorFault::None);
    // Fourteen characters hold only "@02400" and its two words, so 0x5000 is never reached.
    EXPECT_EQ(HeldImageResetFault(text, 14, vectors), ResetVectorFault::NoData);
    // A header cut short, and no text at all.
    EXPECT_EQ(HeldImageResetFault(text, 17, vectors), ResetVectorFault::NoData);
    EXPECT_EQ(HeldImageResetFault(nullptr, 0, vectors), ResetVectorFault::NoData);
    const char stopped[] = "@0240002010403\0@0500006050807";
    // The NUL ends the text before the second section even though the length covers it.
    EXPECT_EQ(HeldImageResetFault(stopped, sizeof stopped - 1, vectors), ResetVectorFault::NoData);
}

}  // namespace
