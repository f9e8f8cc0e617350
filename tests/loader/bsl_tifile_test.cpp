// Firmware files: the TI-TXT reader, the name rules, the candidate load and
// the held image's text dump.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "loader/loader_test_util.h"
#include "loader/vorn_bsl.h"

using loadertest::Slurp;
using loadertest::TempDir;
using loadertest::WriteFile;

namespace {

constexpr const char* kSmallFile = "@2400\n01 02 03\n@FFFE\n00 44\nq\n";
const uint32_t kNoVector = 0xFFFF;

struct LoadCase {
    const char* what;
    const char* file;
    const char* name;  // file name in the temp folder
    StatusCode result;
    const char* held = "";    // expected held text on success
    uint32_t lastVector = 0;  // vectors[15] on success
};

void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.what; }

class TIFileLoad : public ::testing::TestWithParam<LoadCase> {};

TEST_P(TIFileLoad, Table) {
    const LoadCase& c = GetParam();
    TempDir dir;
    const std::string path = dir.file(c.name);
    WriteFile(path, c.file);
    VornBSLHost host(nullptr);
    const std::string before(host.imageText);
    EXPECT_EQ(BSLLoadTIFile(&host, path.c_str()), c.result) << c.what;
    if (c.result > 0) {
        EXPECT_STREQ(host.imageText, c.held) << c.what;
        EXPECT_EQ(host.imageLength, std::strlen(c.held));
        EXPECT_EQ(host.vectors[15], c.lastVector) << c.what;
        EXPECT_EQ(host.imageOwned, 1);
    } else {
        // Every failure leaves the held image as it was.
        EXPECT_EQ(std::string(host.imageText), before) << c.what;
        EXPECT_STREQ(host.firmwareName, "OS4 2.02");
        EXPECT_EQ(host.imageOwned, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sections, TIFileLoad,
    ::testing::Values(
        LoadCase{"empty file", "", "Release.txt", ERR_FIRMWARE_FILE},
        LoadCase{"padding of three and one digits", "@2400\n01 02 03 0\n@3000\n0\n@FFFE\n00 44\nq\n", "Release.txt", 1,
                 "@0240002010F03@03000FF0F", 0x4400},
        LoadCase{"no header line end", "@2400 01 02 @FFFE\n00 44\nq\n", "Release.txt", ERR_FIRMWARE_FILE},
        LoadCase{"address without digits", "@\n01 02\n@FFFE\n00 44\nq\n", "Release.txt", ERR_FIRMWARE_FILE},
        // A section ends at the first "q" even when no "@" follows it.
        LoadCase{"data after q", "@2400\n01 02\n@FFFE\n00 44\nq\n55 66\n@3000\n77 88\n", "Release.txt", 1, "@024000201",
                 0x4400},
        LoadCase{"q inside the last section", "@2400\n01 02\n@FFFE\n00 44\nq 99 99\n", "Release.txt", 1, "@024000201",
                 0x4400},
        // Five digits is the whole address space: "@%05X" would need six.
        LoadCase{"address above 0xFFFFF", "@100000\n01 02\n@FFFE\n00 44\nq\n", "Release.txt", ERR_FIRMWARE_FILE},
        LoadCase{"section running past 0xFFFFF", "@FFFFF\n01 02\n@FFFE\n00 44\nq\n", "Release.txt", ERR_FIRMWARE_FILE},
        LoadCase{"padding running past 0xFFFFF", "@FFFFF\n01\n@2400\n01 02\n@FFFE\n00 44\nq\n", "Release.txt",
                 ERR_FIRMWARE_FILE},
        // The reset vector's high byte would begin a vector section on an odd address.
        LoadCase{"section at 0xFFFF", "@FFFF\n11 22 33\n@FFFC\n00 44\nq\n", "Release.txt", ERR_FIRMWARE_FILE},
        LoadCase{"vector section on an odd address", "@2400\n01 02\n@FFE1\n00 11 22 33\n@FFFE\n00 44\nq\n",
                 "Release.txt", ERR_FIRMWARE_FILE},
        // The instrument could not start with its reset vector left 0xFFFF.
        LoadCase{"no reset vector", "@2400\n01 02\n@FFE0\n00 11\nq\n", "Release.txt", ERR_FIRMWARE_FILE},
        // Data given twice would be written twice without an erase.
        LoadCase{"overlapping sections", "@2400\n01 02 03 04\n@2402\nAA BB\n@FFFE\n00 44\nq\n", "Release.txt",
                 ERR_FIRMWARE_FILE},
        LoadCase{"same address twice", "@2400\n01 02\n@2400\n01 02\n@FFFE\n00 44\nq\n", "Release.txt",
                 ERR_FIRMWARE_FILE},
        LoadCase{"reset vector twice", "@2400\n01 02\n@FFFE\n00 44\n@FFFE\n00 44\nq\n", "Release.txt",
                 ERR_FIRMWARE_FILE},
        LoadCase{"a lone digit's pad byte is no overlap", "@2400\n01 02 03\n@2403\n44\n@FFFE\n00 44\nq\n",
                 "Release.txt", 1, "@024000201FF03@02403FF44", 0x4400},
        // A section is classed by its start: one that starts in the window
        // is left out whole, also its bytes from 0xFDFF on.
        LoadCase{"section from 0xFDFE on left out whole", "@2400\n01 02\n@FDFE\n11 22 33 44\n@FFFE\n00 44\nq\n",
                 "Release.txt", 1, "@024000201", 0x4400},
        LoadCase{"nothing but a section in the window", "@FDFC\n01 02 03 04 05 06\n@FFFE\n00 44\nq\n", "Release.txt",
                 ERR_FIRMWARE_FILE},
        // The kind the file names decides the width: kind 1 has 16-bit addresses.
        LoadCase{"16-bit kind above 0xFFFF", "@2400\n01 02\n@10000\n03 04\n@FFFE\n00 44\nq\n", "QR5 1-20.txt",
                 ERR_FIRMWARE_FILE},
        LoadCase{"no kind: the build's 20-bit kind", "@2400\n01 02\n@10000\n03 04\n@FFFE\n00 44\nq\n", "Release.txt", 1,
                 "@024000201@100000403", 0x4400},
        LoadCase{"vectors only", "@FFE0\n00 11 22 33\nq\n", "Release.txt", ERR_FIRMWARE_FILE},
        // Merged ranges: vectors and the flash above them in one section.
        LoadCase{"vector section running on to 0x10000", "@FFFC\n01 02 03 04 05 06 07 08\nq\n", "Release.txt", 1,
                 "@1000006050807", 0x0403},
        LoadCase{"range from below into the loader's window", "@F9FC\n01 02 03 04 05 06\n@FFFE\n00 44\nq\n",
                 "Release.txt", 1, "@0F9FC02010403", 0x4400},
        LoadCase{"vector section past its table on a 16-bit kind", "@FFFE\n00 44 01 02\nq\n", "QR5 1-20.txt",
                 ERR_FIRMWARE_FILE},
        // What a header line may hold besides its address: leading zeros,
        // lower-case digits, blanks and a CR before its LF.
        LoadCase{"header lines with zeros, lower case and blanks",
                 "@0002400 \t\r\n01 02 03\n@00010000\t\n04 05\n@fffe\r\r\n00 44\nq\n", "Release.txt", 1,
                 "@024000201FF03@100000504", 0x4400}),
    [](const auto& tp) { return loadertest::CaseName(tp.param.what); });

// The reader's edge cases, each checked whole: the load's code, the held text
// and vectors, the name, kind and version, the log line that every load
// writes at the error level when it fails, and the dump.
struct ReaderCase {
    const char* what;
    const char* file;
    const char* name;  // the file's name
    StatusCode result;
    const char* held = nullptr;        // held text afterwards; nullptr: the built-in image, untouched
    uint32_t resetVector = 0x4400;     // vectors[15]; with vectors[0], the others stay 0xFFFF
    uint32_t firstVector = kNoVector;  // vectors[0]
    const char* imageName = "OS4 2.02";
    int kind = 15;
    int32_t version = 0;
    const char* before = nullptr;  // a file loaded first, as "OS4 2-05.txt"
    const char* dump = nullptr;    // BSLWriteTIFile's text afterwards
};

void PrintTo(const ReaderCase& c, std::ostream* os) { *os << c.what; }

class TIFileReader : public ::testing::TestWithParam<ReaderCase> {};

TEST_P(TIFileReader, Result) {
    const ReaderCase& c = GetParam();
    TempDir dir;
    VornLog log(dir.file("log.txt").c_str(), LOG_DETAIL, 1);
    VornBSLHost host(&log);
    if (c.before != nullptr) {
        WriteFile(dir.file("OS4 2-05.txt"), c.before);
        ASSERT_EQ(BSLLoadTIFile(&host, dir.file("OS4 2-05.txt").c_str()), 1);
    }
    const std::string heldBefore(host.imageText);
    uint32_t vectorsBefore[kVectorCount];
    std::memcpy(vectorsBefore, host.vectors, sizeof vectorsBefore);
    const size_t logBefore = Slurp(dir.file("log.txt")).size();

    WriteFile(dir.file(c.name), c.file);
    LogSetLevel(&log, c.result > 0 ? LOG_DETAIL : LOG_ERROR);
    EXPECT_EQ(BSLLoadTIFile(&host, dir.file(c.name).c_str()), c.result);
    const std::string added = Slurp(dir.file("log.txt")).substr(logBefore);
    EXPECT_NE(added.find(c.result > 0 ? "BSLLoadTIFile loaded file " + dir.file(c.name)
                                      : "BSLLoadTIFile: file " + dir.file(c.name) + " refused: "),
              std::string::npos)
        << added;
    if (c.held == nullptr) {
        EXPECT_EQ(std::string(host.imageText), heldBefore);
        EXPECT_EQ(std::memcmp(host.vectors, vectorsBefore, sizeof vectorsBefore), 0);
    } else {
        EXPECT_STREQ(host.imageText, c.held);
        EXPECT_EQ(host.imageLength, std::strlen(c.held));
        EXPECT_EQ(host.vectors[0], c.firstVector);
        for (uint32_t i = 1; i + 1 < kVectorCount; ++i) EXPECT_EQ(host.vectors[i], kNoVector) << i;
        EXPECT_EQ(host.vectors[15], c.resetVector);
    }
    EXPECT_STREQ(host.firmwareName, c.imageName);
    EXPECT_EQ(host.imageKind, c.kind);
    EXPECT_EQ(host.imageVersion, c.version);
    if (c.dump != nullptr) {
        ASSERT_EQ(BSLWriteTIFile(&host, dir.file("dump.txt").c_str()), 1);
        EXPECT_EQ(Slurp(dir.file("dump.txt")), c.dump);
        // The dump is no TI-TXT file (no "q"), so it does not load back.
        EXPECT_EQ(BSLLoadTIFile(&host, dir.file("dump.txt").c_str()), ERR_FIRMWARE_FILE);
    }
}

std::string Repeat(const std::string& piece, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += piece;
    return out;
}

// First section of 40 digits: a line of 32, then 8 digits with the next header after them.
const std::string kFortyDigits = "@2400\n" + Repeat("AB ", 20) + "\n@3000\n01 02\n@FFE0\n11 22\n@FFFE\n00 44\nq\n";
const std::string kFortyDigitsHeld = "@02400" + Repeat("ABAB", 10) + "@030000201";
const std::string kFortyDigitsDump = "@02400\n" + Repeat("ABAB", 8) + "\n" + "ABABABAB" + "@03000\n0201\n@FFE0\n" +
                                     "2211FFFFFFFFFFFFFFFFFFFFFFFFFFFF\nFFFFFFFFFFFFFFFFFFFFFFFFFFFF4400\n";

INSTANTIATE_TEST_SUITE_P(EdgeCases, TIFileReader,
                         ::testing::Values(ReaderCase{.what = "data and reset vector load",
                                                      .file = kSmallFile,
                                                      .name = "OS4 2-05.txt",
                                                      .result = 1,
                                                      .held = "@024000201FF03",
                                                      .imageName = "OS4 2.05",
                                                      .version = 205},
                                           ReaderCase{.what = "without its vector section",
                                                      .file = "@2400\n01 02 03\nq\n",
                                                      .name = "Release.txt",
                                                      .result = ERR_FIRMWARE_FILE},
                                           ReaderCase{.what = "three digits in its vector section",
                                                      .file = "@2400\n01 02 03\n@FFFE\n00 4\nq\n",
                                                      .name = "Release.txt",
                                                      .result = ERR_FIRMWARE_FILE},
                                           ReaderCase{.what = "first character not @",
                                                      .file = " @2400\n01 02 03\n@FFFE\n00 44\nq\n",
                                                      .name = "Release.txt",
                                                      .result = ERR_FIRMWARE_FILE},
                                           ReaderCase{.what = "no q",
                                                      .file = "@2400\n01 02 03\n@FFFE\n00 44\n",
                                                      .name = "Release.txt",
                                                      .result = ERR_FIRMWARE_FILE},
                                           ReaderCase{.what = "a section at 0xFA00 left out",
                                                      .file = "@FA00\n11 22\n@2400\n01 02\n@FFFE\n00 44\nq\n",
                                                      .name = "Release.txt",
                                                      .result = 1,
                                                      .held = "@024000201",
                                                      .imageName = "Release",
                                                      .kind = 0},
                                           ReaderCase{.what = "a section at 0xFDFF converted",
                                                      .file = "@FDFF\n11 22\n@FFFE\n00 44\nq\n",
                                                      .name = "Release.txt",
                                                      .result = 1,
                                                      .held = "@0FDFF2211",
                                                      .imageName = "Release",
                                                      .kind = 0},
                                           ReaderCase{.what = "lower-case digits kept",
                                                      .file = "@2400\nab cd ef\n@FFFE\n00 44\nq\n",
                                                      .name = "Release.txt",
                                                      .result = 1,
                                                      .held = "@02400cdabFFef",
                                                      .imageName = "Release",
                                                      .kind = 0},
                                           ReaderCase{.what = "CR LF line ends and tabs",
                                                      .file = "@2400\r\n01\t02 03 \r\n@FFFE\r\n00\t44\r\nq\r\n",
                                                      .name = "Release.txt",
                                                      .result = 1,
                                                      .held = "@024000201FF03",
                                                      .imageName = "Release",
                                                      .kind = 0},
                                           // Nothing after the first "q" is read, so nothing there is checked.
                                           ReaderCase{.what = "any text after q",
                                                      .file = "@2400\n01 02 03\n@FFFE\n00 44\nq\nZ9 -- end \x1b\n",
                                                      .name = "Release.txt",
                                                      .result = 1,
                                                      .held = "@024000201FF03",
                                                      .imageName = "Release",
                                                      .kind = 0},
                                           ReaderCase{.what = "OS4_2-02.txt",
                                                      .file = kSmallFile,
                                                      .name = "OS4_2-02.txt",
                                                      .result = 1,
                                                      .held = "@024000201FF03",
                                                      .imageName = "OS4_2.02",
                                                      .kind = 15,
                                                      .version = 2},
                                           ReaderCase{.what = "Release.txt",
                                                      .file = kSmallFile,
                                                      .name = "Release.txt",
                                                      .result = 1,
                                                      .held = "@024000201FF03",
                                                      .imageName = "Release",
                                                      .kind = 0,
                                                      .version = 0},
                                           ReaderCase{.what = "a failed load after a good one",
                                                      .file = "@2400\n01 02\nq\n",
                                                      .name = "KSA 1-00.txt",
                                                      .result = ERR_FIRMWARE_FILE,
                                                      .held = "@024000201FF03",
                                                      .imageName = "OS4 2.05",
                                                      .version = 205,
                                                      .before = kSmallFile},
                                           ReaderCase{.what = "the dump of a first section of 40 digits",
                                                      .file = kFortyDigits.c_str(),
                                                      .name = "Release.txt",
                                                      .result = 1,
                                                      .held = kFortyDigitsHeld.c_str(),
                                                      .firstVector = 0x2211,
                                                      .imageName = "Release",
                                                      .kind = 0,
                                                      .dump = kFortyDigitsDump.c_str()}),
                         [](const auto& tp) { return loadertest::CaseName(tp.param.what); });

TEST(TIFile, MergedRangeAcrossTheWholeWindow) {
    // 0xF9F0 .. 0x10003 in one section, as a tool that merges ranges writes it.
    std::string body;
    std::map<uint32_t, uint8_t> input;
    const uint32_t from = 0xF9F0;
    const uint32_t to = 0x10004;
    for (uint32_t a = from; a < to; ++a) {
        char b[4];
        std::snprintf(b, sizeof b, "%02X ", unsigned(a & 0xFF));
        body += b;
        input[a] = uint8_t(a & 0xFF);
        if ((a - from) % 16 == 15) body += "\n";
    }
    TempDir dir;
    WriteFile(dir.file("Release.txt"), "@F9F0\n" + body + "\nq\n");
    VornBSLHost host(nullptr);
    ASSERT_EQ(BSLLoadTIFile(&host, dir.file("Release.txt").c_str()), 1);
    // Code up to the window, nothing of 0xFA00 up to 0xFE00, the data from
    // there up to the vectors, the vectors from their bytes, and the flash
    // from 0x10000 on.
    const std::string held(host.imageText);
    EXPECT_EQ(held.substr(0, 6 + 32), "@0F9F0F1F0F3F2F5F4F7F6F9F8FBFAFDFCFFFE");
    EXPECT_EQ(held.substr(38, 10), "@0FE000100");
    EXPECT_EQ(held.substr(held.size() - 14), "@1000001000302");
    loadertest::ExpectHeld(loadertest::ExpectLoadOf(input), held, host.vectors);
    EXPECT_EQ(loadertest::DecodeHeld(held).count(0xFE00), 1u);
}

// A range from 0xF9FE through 0xFE01 holds the same as its two ends written
// as sections apart: no piece of it begins on the odd 0xFDFF.
TEST(TIFile, MergedRangeHeldAsItsEndsWrittenApart) {
    std::string merged = "@F9FE\n";
    for (uint32_t a = 0xF9FE; a <= 0xFE01; ++a) {
        char b[4];
        std::snprintf(b, sizeof b, "%02X ", unsigned((a * 7 + 1) & 0xFF));
        merged += b;
    }
    merged += "\n@FFFE\n00 44\nq\n";
    const std::string apart = "@F9FE\nF3 FA\n@FE00\n01 08\n@FFFE\n00 44\nq\n";
    TempDir dir;
    WriteFile(dir.file("merged.txt"), merged);
    WriteFile(dir.file("apart.txt"), apart);
    VornBSLHost fromMerged(nullptr);
    VornBSLHost fromApart(nullptr);
    ASSERT_EQ(BSLLoadTIFile(&fromMerged, dir.file("merged.txt").c_str()), 1);
    ASSERT_EQ(BSLLoadTIFile(&fromApart, dir.file("apart.txt").c_str()), 1);
    EXPECT_STREQ(fromMerged.imageText, "@0F9FEFAF3@0FE000801");
    EXPECT_STREQ(fromMerged.imageText, fromApart.imageText);
    EXPECT_EQ(std::memcmp(fromMerged.vectors, fromApart.vectors, sizeof fromApart.vectors), 0);
}

TEST(TIFile, ManyShortSectionsStayInsideTheOutput) {
    // Each "@N\n0\n" is 8 input characters and 10 output characters: a
    // buffer sized by the file's length would overflow (ASan catches it).
    std::string text;
    for (uint32_t a = 0x2000; a < 0x2000 + 2 * 4000; a += 2) {
        char line[32];
        std::snprintf(line, sizeof line, "@%X\n0\n", a);
        text += line;
    }
    text += "@FFFE\n00 44\nq\n";
    TempDir dir;
    WriteFile(dir.file("Release.txt"), text);
    VornBSLHost host(nullptr);
    ASSERT_EQ(BSLLoadTIFile(&host, dir.file("Release.txt").c_str()), 1);
    EXPECT_EQ(host.imageLength, 4000u * 10);
    EXPECT_EQ(std::string(host.imageText).substr(0, 20), "@02000FF0F@02002FF0F");
}

// A file that cannot be opened: the file system's error number, negated;
// the image loaded before stays.
TEST(TIFile, MissingFileAfterGoodOneKeepsTheFirst) {
    TempDir dir;
    WriteFile(dir.file("OS4 2-05.txt"), kSmallFile);
    VornBSLHost host(nullptr);
    ASSERT_EQ(BSLLoadTIFile(&host, dir.file("OS4 2-05.txt").c_str()), 1);
    EXPECT_EQ(BSLLoadTIFile(&host, dir.file("missing.txt").c_str()), -ENOENT);
    EXPECT_STREQ(host.imageText, "@024000201FF03");
    EXPECT_EQ(host.vectors[15], 0x4400u);
    EXPECT_STREQ(host.firmwareName, "OS4 2.05");
}

TEST(TIFile, CandidateIsHeldOnlyWhenCommitted) {
    TempDir dir;
    WriteFile(dir.file("KSA 1-03.txt"), kSmallFile);
    VornBSLHost host(nullptr);
    const std::string builtIn(host.imageText);
    {
        BSLImage candidate;
        ASSERT_EQ(BSLLoadTICandidate(&host, dir.file("KSA 1-03.txt").c_str(), &candidate), 1);
        EXPECT_EQ(candidate.kind, 16);
        EXPECT_EQ(candidate.version, 103);
        EXPECT_STREQ(candidate.name, "KSA 1.03");
        EXPECT_STREQ(candidate.text, "@024000201FF03");
        // The window refuses it: nothing of it reaches the held image.
        BSLDiscardImage(&candidate);
        EXPECT_EQ(candidate.text, nullptr);
    }
    EXPECT_EQ(std::string(host.imageText), builtIn);
    EXPECT_STREQ(host.firmwareName, "OS4 2.02");
    EXPECT_EQ(host.imageKind, 15);

    BSLImage candidate;
    ASSERT_EQ(BSLLoadTICandidate(&host, dir.file("KSA 1-03.txt").c_str(), &candidate), 1);
    BSLCommitImage(&host, &candidate);
    EXPECT_EQ(candidate.text, nullptr);
    EXPECT_STREQ(host.imageText, "@024000201FF03");
    EXPECT_EQ(host.imageLength, 14u);
    EXPECT_STREQ(host.firmwareName, "KSA 1.03");
    EXPECT_EQ(host.imageKind, 16);
    EXPECT_EQ(host.imageVersion, 103);
    EXPECT_EQ(host.imageOwned, 1);
}

struct NameCase {
    const char* path;
    const char* name;
    int kind;
    int32_t version;
    int digitalKind;  // the kind in the digital-sensor build
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << c.path; }

class TIFileName : public ::testing::TestWithParam<NameCase> {};

TEST_P(TIFileName, Rules) {
    const NameCase& c = GetParam();
    VornBSLHost host(nullptr);
    EXPECT_EQ(BSLNameFromFile(&host, c.path), 1);
    EXPECT_STREQ(host.firmwareName, c.name) << c.path;
    EXPECT_EQ(host.imageKind, c.kind) << c.path;
    EXPECT_EQ(host.imageVersion, c.version) << c.path;
    host.digitalSensorBuild = 1;
    EXPECT_EQ(BSLNameFromFile(&host, c.path), 1);
    EXPECT_EQ(host.imageKind, c.digitalKind) << c.path;
}

INSTANTIATE_TEST_SUITE_P(
    Table, TIFileName,
    ::testing::Values(
        NameCase{"C:\\fw\\OS4 2-02.txt", "OS4 2.02", 15, 202, 15}, NameCase{"OS4_2-02.txt", "OS4_2.02", 15, 2, 15},
        NameCase{"Release.txt", "Release", 0, 0, 0},
        NameCase{"/home/fw/os4 2-10.txt", "os4 2.10", 15, 210, 15},  // '/' splits too
        NameCase{"C:\\a/b\\KSA-1-00.TXT", "KSA-1.00.TXT", 16, 100, 16},
        NameCase{"QCD 3-1.txt.bak", "QCD 3.1", 13, 31, 13}, NameCase{"8RA 2-50.txt", "8RA 2.50", 0, 250, 10},
        NameCase{"8rb-1-00.txt", "8rb-1.00", 0, 100, 10}, NameCase{"QX-RB 1-00.txt", "QX-RB 1.00", 0, 100, 0},
        NameCase{"END 1-00.txt", "END 1.00", 0, 100, 0},
        // At most nine digits are taken, so the version cannot overflow.
        NameCase{"OS4 123456789012.txt", "OS4 123456789012", 15, 123456789, 15}, NameCase{"-12.txt", "-12", 0, 12, 0}),
    [](const auto& tp) { return std::to_string(tp.index) + "_" + loadertest::CaseName(tp.param.name); });

long PeakKiB() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// Only a regular file of a firmware file's size is read: a FIFO, a folder, a
// device and a huge (sparse) file are refused at once, before any reading,
// and the log says why.
TEST(TIFile, OnlyARegularFileOfAFirmwareFilesSizeIsRead) {
    TempDir dir;
    VornLog log(dir.file("log.txt").c_str(), LOG_DETAIL, 1);
    VornBSLHost host(&log);
    const std::string builtIn(host.imageText);

    const std::string fifo = dir.file("fifo.txt");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string folder = dir.file("folder.txt");
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    const std::string huge = dir.file("huge.txt");
    const std::string over = dir.file("over.txt");
    WriteFile(huge, "@2400\n01 02\n@FFFE\n00 44\nq\n");
    WriteFile(over, "@2400\n01 02\n@FFFE\n00 44\nq\n");
    ASSERT_EQ(::truncate(huge.c_str(), off_t(2) << 30), 0);
    ASSERT_EQ(::truncate(over.c_str(), off_t(kTIFileMaxBytes) + 1), 0);

    const long peakBefore = PeakKiB();
    struct Refused {
        std::string path;
        const char* why;
    };
    for (const Refused& r :
         {Refused{fifo, "not a regular file"}, Refused{folder, "not a regular file"},
          Refused{"/dev/zero", "not a regular file"}, Refused{huge, "larger than any firmware image"},
          Refused{over, "larger than any firmware image"}}) {
        SCOPED_TRACE(r.path);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(BSLLoadTIFile(&host, r.path.c_str()), ERR_FIRMWARE_FILE);
        // Generous: reading 2 GB takes far longer than this on any machine.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
        EXPECT_NE(Slurp(dir.file("log.txt")).find("BSLLoadTIFile: file " + r.path + " refused: " + r.why),
                  std::string::npos);
        EXPECT_EQ(std::string(host.imageText), builtIn);
    }
    EXPECT_LT(PeakKiB() - peakBefore, 64 * 1024);  // nothing near the files' size was taken

    // A valid file at the cap itself still loads.
    std::string atCap = "@2400\n01 02\n@FFFE\n00 44\n";
    atCap.append(size_t(kTIFileMaxBytes) - atCap.size() - 2, ' ');
    atCap += "q\n";
    WriteFile(dir.file("cap.txt"), atCap);
    EXPECT_EQ(BSLLoadTIFile(&host, dir.file("cap.txt").c_str()), 1);
    EXPECT_STREQ(host.imageText, "@024000201");

    // Data given twice: the log names it.
    WriteFile(dir.file("twice.txt"), "@2400\n01 02 03 04\n@2402\nAA BB\n@FFFE\n00 44\nq\n");
    EXPECT_EQ(BSLLoadTIFile(&host, dir.file("twice.txt").c_str()), ERR_FIRMWARE_FILE);
    EXPECT_NE(Slurp(dir.file("log.txt")).find("refused: overlapping data"), std::string::npos);
}

TEST(TIFile, LogLinesOfLoadAndDump) {
    TempDir dir;
    VornLog log(dir.file("log.txt").c_str(), LOG_DETAIL, 1);
    VornBSLHost host(&log);
    WriteFile(dir.file("plain.txt"), "hello");
    WriteFile(dir.file("bad.txt"), "@2400\n01 02\nq\n");
    EXPECT_EQ(BSLLoadTIFile(&host, dir.file("plain.txt").c_str()), ERR_FIRMWARE_FILE);
    // Refused at the first test: the error-level line says why, and no
    // "not a valid TI-Text file" line follows.
    const std::string first = Slurp(dir.file("log.txt"));
    EXPECT_NE(
        first.find("VornBSL: BSLLoadTIFile: file " + dir.file("plain.txt") + " refused: does not begin with \"@\"\r\n"),
        std::string::npos)
        << first;
    EXPECT_EQ(first.find("is not a valid TI-Text file"), std::string::npos) << first;
    EXPECT_EQ(BSLLoadTIFile(&host, dir.file("bad.txt").c_str()), ERR_FIRMWARE_FILE);
    EXPECT_NE(Slurp(dir.file("log.txt"))
                  .find("VornBSL: BSLLoadTIFile: file " + dir.file("bad.txt") + " is not a valid TI-Text file ("),
              std::string::npos);
    EXPECT_LT(BSLLoadTIFile(&host, dir.file("none.txt").c_str()), 0);
    EXPECT_NE(Slurp(dir.file("log.txt")).find("BSLLoadTIFile got error 2 trying to open datafile"), std::string::npos);
}

// Each line of the log that names path.
std::vector<std::string> LinesNaming(const std::string& log, const std::string& path) {
    std::vector<std::string> out;
    for (size_t at = 0, end; (end = log.find("\r\n", at)) != std::string::npos; at = end + 2) {
        const std::string line = log.substr(at, end - at);
        if (line.find(path) != std::string::npos) out.push_back(line);
    }
    return out;
}

struct DamagedCase {
    const char* what;
    std::string file;
    const char* why;  // the refusal's reason in the log
};

void PrintTo(const DamagedCase& c, std::ostream* os) { *os << c.what; }

class TIFileDamaged : public ::testing::TestWithParam<DamagedCase> {};

// A character in a section's data that is no hexadecimal digit or white
// space would shift every later byte by half a byte: the file is refused,
// the image held before stays whole, and the default log names the file,
// the line and the character (its code when it is not printable).
TEST_P(TIFileDamaged, IsRefusedAndNamed) {
    const DamagedCase& c = GetParam();
    TempDir dir;
    VornLog log(dir.file("log.txt").c_str(), LOG_ERROR, 1);
    VornBSLHost host(&log);
    WriteFile(dir.file("OS4 2-05.txt"), kSmallFile);
    ASSERT_EQ(BSLLoadTIFile(&host, dir.file("OS4 2-05.txt").c_str()), 1);
    uint32_t vectorsBefore[kVectorCount];
    std::memcpy(vectorsBefore, host.vectors, sizeof vectorsBefore);

    const std::string path = dir.file("KSA 1-03.txt");
    WriteFile(path, c.file);
    EXPECT_EQ(BSLLoadTIFile(&host, path.c_str()), ERR_FIRMWARE_FILE);
    EXPECT_STREQ(host.imageText, "@024000201FF03");
    EXPECT_EQ(host.imageLength, 14u);
    EXPECT_EQ(std::memcmp(host.vectors, vectorsBefore, sizeof vectorsBefore), 0);
    EXPECT_STREQ(host.firmwareName, "OS4 2.05");
    EXPECT_EQ(host.imageKind, 15);
    EXPECT_EQ(host.imageVersion, 205);

    const std::string text = Slurp(dir.file("log.txt"));
    const std::vector<std::string> lines = LinesNaming(text, path);
    ASSERT_EQ(lines.size(), 1u) << text;
    EXPECT_NE(lines[0].find("VornBSL: BSLLoadTIFile: file " + path + " refused: " + c.why), std::string::npos)
        << lines[0];
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char ch = static_cast<unsigned char>(text[i]);
        const bool lineEnd = text.compare(i, 2, "\r\n") == 0 || (i > 0 && text.compare(i - 1, 2, "\r\n") == 0);
        if (!lineEnd) EXPECT_TRUE(ch >= 0x20 && ch != 0x7F) << "control character " << int(ch) << " at " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, TIFileDamaged,
    ::testing::Values(
        DamagedCase{"Z9 for a byte of a data line", "@2400\n01 02 03 04\n05 Z9 07 08\n@FFFE\n00 44\nq\n",
                    "damaged section data: character 'Z' on line 3"},
        DamagedCase{"a comma between bytes", "@2400\n01,02\n@FFFE\n00 44\nq\n",
                    "damaged section data: character ',' on line 2"},
        DamagedCase{"0x before a byte", "@2400\n0x01 02\n@FFFE\n00 44\nq\n",
                    "damaged section data: character 'x' on line 2"},
        DamagedCase{"in the vector section", "@2400\n01 02\n@FFFE\n00 4G\nq\n",
                    "damaged section data: character 'G' on line 4"},
        // Left out of the image, but the file is damaged all the same.
        DamagedCase{"in a section left out at 0xFA00", "@2400\n01 02\n@FA00\n11 2?\n@FFFE\n00 44\nq\n",
                    "damaged section data: character '?' on line 4"},
        DamagedCase{"on the line of the q", "@2400\n01 02\n@FFFE\n00 44 Z q\n",
                    "damaged section data: character 'Z' on line 4"},
        DamagedCase{"with CR LF line ends", "@2400\r\n01 02\r\n03 0Z\r\n@FFFE\r\n00 44\r\nq\r\n",
                    "damaged section data: character 'Z' on line 3"},
        DamagedCase{"an escape sequence", "@2400\n01 02\n03 \x1b[2J 04\n@FFFE\n00 44\nq\n",
                    "damaged section data: character 0x1B on line 3"},
        DamagedCase{"a form feed", "@2400\n01 02\f\n@FFFE\n00 44\nq\n",
                    "damaged section data: character 0x0C on line 2"},
        DamagedCase{"DEL", "@2400\n01 02\x7f\n@FFFE\n00 44\nq\n", "damaged section data: character 0x7F on line 2"},
        DamagedCase{"a byte above 0x7F", "@2400\n01 \xc3\xa9 02\n@FFFE\n00 44\nq\n",
                    "damaged section data: character 0xC3 on line 2"},
        // A header read up to its first other character would put the
        // section at another address: "@24Z0" is not 0x0024.
        DamagedCase{"a letter inside an address", "@24Z0\n01 02\n@FFFE\n00 44\nq\n",
                    "damaged section header: character 'Z' on line 1 (a header line holds \"@\", hexadecimal "
                    "digits and then white space only)"},
        DamagedCase{"O for 0 in a later address", "@2400\n01 02\n@FA0O\n11 22\n@FFFE\n00 44\nq\n",
                    "damaged section header: character 'O' on line 3"},
        DamagedCase{"a letter after an address", "@2400\n01 02\n@FFFEh\n00 44\nq\n",
                    "damaged section header: character 'h' on line 3"},
        DamagedCase{"digits after a blank", "@24 00\n01 02\n@FFFE\n00 44\nq\n",
                    "damaged section header: character '0' on line 1"},
        DamagedCase{"a comment after the address", "@2400 ; code\n01 02\n@FFFE\n00 44\nq\n",
                    "damaged section header: character ';' on line 1"},
        DamagedCase{"0x before an address", "@0x2400\n01 02\n@FFFE\n00 44\nq\n",
                    "damaged section header: character 'x' on line 1"},
        DamagedCase{"a blank before an address", "@ 2400\n01 02\n@FFFE\n00 44\nq\n",
                    "damaged section header: character 0x20 on line 1"},
        DamagedCase{"no address", "@2400\n01 02\n@\n03 04\n@FFFE\n00 44\nq\n",
                    "damaged section header: character 0x0A on line 3"},
        DamagedCase{"a doubled @", "@2400\n01 02\n@@FFFE\n00 44\nq\n",
                    "damaged section header: character '@' on line 3"},
        DamagedCase{"a header cut by the q", "@2400\n01 02\n@FFFE q\n00 44\n",
                    "damaged section header: character 'q' on line 3"},
        DamagedCase{"a control character in a header", "@2400\r\n01 02\r\n@FFFE\x01\r\n00 44\r\nq\r\n",
                    "damaged section header: character 0x01 on line 3"},
        // Leading zeros do not count; a sixth digit that carries the address
        // past 0xFFFFF does.
        DamagedCase{"an address of six digits", "@2400\n01 02\n@0FFFE\n00 44\n@100000\n05 06\nq\n",
                    "section address beyond 0xFFFFF: character '0' on line 5 (addresses run up to 0xFFFFF)"},
        DamagedCase{"a digit too many in the vectors' address", "@2400\n01 02\n@FFFE00\n00 44\nq\n",
                    "section address beyond 0xFFFFF: character '0' on line 3"},
        // The text ends at a NUL, so its "q" is never reached.
        DamagedCase{"a NUL among the data", std::string("@2400\n01 02\n03\0 04\n@FFFE\n00 44\nq\n", 33),
                    "a NUL character on line 3, before any \"q\""}),
    [](const auto& tp) { return loadertest::CaseName(tp.param.what); });

// Every refusal on opening writes one line at the error level, which names
// the file and why: the default log tells it.
TEST(TIFile, EveryRefusalLogsOneErrorLineNamingTheFile) {
    TempDir dir;
    VornLog log(dir.file("log.txt").c_str(), LOG_ERROR, 1);
    VornBSLHost host(&log);
    ASSERT_EQ(::mkdir(dir.file("folder.txt").c_str(), 0700), 0);
    struct Refusal {
        const char* name;
        const char* text;  // nullptr: not written
        StatusCode result;
        const char* line;  // after the path
    };
    const Refusal refusals[] = {
        {"empty.txt", "", ERR_FIRMWARE_FILE, " refused: empty"},
        {"hello.txt", "hello", ERR_FIRMWARE_FILE, " refused: does not begin with \"@\""},
        {"no q.txt", "@2400\n01 02\n@FFFE\n00 44\n", ERR_FIRMWARE_FILE, " refused: no closing \"q\""},
        {"truncated.txt", "@2400\n01 02\n@FF", ERR_FIRMWARE_FILE, " refused: no closing \"q\""},
        {"no reset.txt", "@2400\n01 02\nq\n", ERR_FIRMWARE_FILE, " refused: no vector section"},
        {"odd vectors.txt", "@2400\n01 02\n@FFFE\n00 4\nq\n", ERR_FIRMWARE_FILE,
         " refused: vector section ends inside a word"},
        {"damaged.txt", "@2400\n01 Z9\n@FFFE\n00 44\nq\n", ERR_FIRMWARE_FILE,
         " refused: damaged section data: character 'Z' on line 2"},
        {"folder.txt", nullptr, ERR_FIRMWARE_FILE, " refused: not a regular file"},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.name);
        const std::string path = dir.file(r.name);
        if (r.text != nullptr) WriteFile(path, r.text);
        EXPECT_EQ(BSLLoadTIFile(&host, path.c_str()), r.result);
        const std::vector<std::string> lines = LinesNaming(Slurp(dir.file("log.txt")), path);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find("VornBSL: BSLLoadTIFile: file " + path + r.line), std::string::npos) << lines[0];
    }
    // A file that cannot be opened has its own line, with the error number.
    const std::string missing = dir.file("missing.txt");
    EXPECT_EQ(BSLLoadTIFile(&host, missing.c_str()), -ENOENT);
    const std::vector<std::string> lines = LinesNaming(Slurp(dir.file("log.txt")), missing);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("BSLLoadTIFile got error 2 trying to open datafile " + missing), std::string::npos);
}

TEST(TIFile, DumpReportsFailedCreateAndFailedWrite) {
    TempDir dir;
    VornBSLHost host(nullptr);
    EXPECT_EQ(BSLWriteTIFile(&host, dir.file("no/such/dir.txt").c_str()), -ENOENT);
    // A FIFO nobody reads: refused at once, not a hang.
    ASSERT_EQ(::mkfifo(dir.file("fifo.txt").c_str(), 0600), 0);
    EXPECT_EQ(BSLWriteTIFile(&host, dir.file("fifo.txt").c_str()), -ENXIO);
    // /dev/full takes the open and fails the write (or the flush at close).
    if (FILE* f = std::fopen("/dev/full", "wb")) {
        std::fclose(f);
        EXPECT_EQ(BSLWriteTIFile(&host, "/dev/full"), -ENOSPC);
    }
}

TEST(TIFile, SectionWritersAtTheCursor) {
    VornBSLHost host(nullptr);
    char out[32];
    host.writeCursor = out;
    host.writeLimit = out + sizeof out;
    const char data[] = "01 02 03";
    EXPECT_EQ(BSLLoadTISection(&host, 0x2400, data, data + 8), 1);
    EXPECT_STREQ(out, "@024000201FF03");
    EXPECT_EQ(host.writeCursor, out + 14);
    // No room left: refused, nothing written past the limit.
    host.writeLimit = out + 20;
    EXPECT_EQ(BSLLoadTISection(&host, 0x3000, data, data + 8), ERR_NO_MEMORY);
    host.writeCursor = nullptr;
    host.writeLimit = nullptr;

    const char vec[] = "11 22 33 44";
    EXPECT_EQ(BSLLoadTIVectors(&host, 0xFFFC, vec, vec + 11), 1);
    EXPECT_EQ(host.vectors[14], 0x2211u);
    EXPECT_EQ(host.vectors[15], 0x4433u);
    EXPECT_EQ(BSLLoadTIVectors(&host, 0xFFFE, vec, vec + 11), ERR_FIRMWARE_FILE);  // past the table
    EXPECT_EQ(BSLLoadTIVectors(&host, 0xFFE0, vec, vec + 10), ERR_FIRMWARE_FILE);  // three digits left
}

}  // namespace
