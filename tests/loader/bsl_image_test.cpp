// The built-in image: the host's copy and damage test, the stand-in's
// layout, and the generator that makes the image source from a TI-TXT file.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "loader/bsl_image_check.h"
#include "loader/loader_test_util.h"
#include "loader/vorn_bsl.h"

using loadertest::Slurp;
using loadertest::TempDir;
using loadertest::WriteFile;

namespace {

int32_t SignedSum(const std::string& text) {
    int32_t sum = 0;
    for (char c : text) sum += static_cast<signed char>(c);
    return sum;
}

#ifndef VORN_FIRMWARE_IMAGE_FILE
#error "the build names the embedded firmware file in VORN_FIRMWARE_IMAGE_FILE"
#endif

// The file this build embedded; its name gives the image's name and version.
std::string ImageFile() { return VORN_FIRMWARE_IMAGE_FILE; }

TEST(BuiltInImage, IntactCopyWithTheFilesOwnFigures) {
    VornBSLHost host(nullptr);
    EXPECT_EQ(host.status, 0);
    EXPECT_EQ(host.imageLength, kBuiltInImageFacts.length);
    EXPECT_EQ(host.imageKind, 15);
    EXPECT_EQ(host.imageOwned, 0);
    EXPECT_EQ(host.imageVersion, 0);
    EXPECT_EQ(host.handle, kClosedPort);
    EXPECT_EQ(host.attached, 0);
    ASSERT_EQ(host.imageText[0], '@');
    EXPECT_EQ(std::memcmp(host.vectors, kBuiltInImage.vectors, sizeof host.vectors), 0);
    const std::string text(host.imageText);
    EXPECT_EQ(SignedSum(text), kBuiltInImageFacts.sum);
    for (char c : text) ASSERT_TRUE(c == '@' || (std::isxdigit(static_cast<unsigned char>(c)) && !std::islower(c)));

    // Name and version from the file's name, as a firmware file's would be.
    VornBSLHost named(nullptr);
    ASSERT_EQ(BSLNameFromFile(&named, ImageFile().c_str()), 1);
    EXPECT_STREQ(host.firmwareName, named.firmwareName);
    EXPECT_EQ(kBuiltInImageFacts.version, named.imageVersion);
    EXPECT_EQ(kBuiltInImageFacts.standIn, ImageFile() == loadertest::StandInFile() ? 1 : 0);
    // The generator refuses an image that could not start the instrument.
    EXPECT_EQ(HeldImageResetFault(host.imageText, host.imageLength, host.vectors), ResetVectorFault::None);
}

TEST(BuiltInImage, StandInLayout) {
    if (!kBuiltInImageFacts.standIn) GTEST_SKIP() << "this build carries another image: " << ImageFile();
    VornBSLHost host(nullptr);
    EXPECT_EQ(host.imageLength, 240166u);
    EXPECT_STREQ(host.firmwareName, "OS4 2.02");
    EXPECT_EQ(kBuiltInImageFacts.version, 202);
    // Sections at 0x02400 (27,350 words), 0x10000 (32,686) and 0x0FE00 (1), in that order.
    const std::string text(host.imageText);
    std::vector<std::pair<std::string, size_t>> sections;
    for (size_t at = text.find('@'); at != std::string::npos;) {
        const size_t next = text.find('@', at + 1);
        const size_t end = next == std::string::npos ? text.size() : next;
        sections.emplace_back(text.substr(at + 1, 5), (end - at - 6) / 4);
        at = next;
    }
    EXPECT_EQ(sections,
              (std::vector<std::pair<std::string, size_t>>{{"02400", 27350}, {"10000", 32686}, {"0FE00", 1}}));
}

TEST(BuiltInImage, IsTheEmbeddedFileConverted) {
    VornBSLHost fromFile(nullptr);
    ASSERT_EQ(BSLLoadTIFile(&fromFile, ImageFile().c_str()), 1);
    VornBSLHost builtIn(nullptr);
    // The built-in text is upper case; a file may have either.
    std::string upper(fromFile.imageText);
    for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(upper, builtIn.imageText);
    EXPECT_EQ(std::memcmp(fromFile.vectors, builtIn.vectors, sizeof builtIn.vectors), 0);
    EXPECT_STREQ(fromFile.firmwareName, builtIn.firmwareName);
    EXPECT_EQ(fromFile.imageVersion, kBuiltInImageFacts.version);
}

TEST(BuiltInImage, DamageIsFound) {
    // Heap copies of exactly the text's size: a read past the end shows under ASan.
    const std::string good(kBuiltInImage.text);
    auto hostFor = [&](const std::string& text, uint32_t length, int32_t sum) {
        auto copy = std::make_unique<char[]>(text.size() + 1);
        std::memcpy(copy.get(), text.c_str(), text.size() + 1);
        BuiltInImage image = kBuiltInImage;
        image.text = copy.get();
        BuiltInImageFacts facts = kBuiltInImageFacts;
        facts.length = length;
        facts.sum = sum;
        VornBSLHost host(nullptr, image, facts);
        return std::make_pair(host.status, host.imageText == nullptr);
    };
    EXPECT_EQ(hostFor(good, uint32_t(good.size()), SignedSum(good)).first, 0);

    std::string raised = good;
    const size_t at = good.size() - 1;  // a data digit: the text ends inside a section
    raised[at] = char(raised[at] == '9' ? 'A' : raised[at] == 'F' ? 'E' : raised[at] + 1);
    EXPECT_EQ(hostFor(raised, uint32_t(good.size()), SignedSum(good)).first, ERR_BUILTIN_IMAGE);

    // One character short: found by the length before anything is copied.
    const std::string shorter = good.substr(0, good.size() - 1);
    const auto shortResult = hostFor(shorter, uint32_t(good.size()), SignedSum(good));
    EXPECT_EQ(shortResult.first, ERR_BUILTIN_IMAGE);
    EXPECT_TRUE(shortResult.second);
    EXPECT_EQ(hostFor("", uint32_t(good.size()), SignedSum(good)).first, ERR_BUILTIN_IMAGE);
}

// The generator lives beside the libraries in the build tree.
std::string Generator() {
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    for (auto dir = exe.parent_path(); !dir.empty() && dir != dir.root_path(); dir = dir.parent_path()) {
        for (const char* rel : {"src/vorn_imagegen", "vorn_imagegen"}) {
            if (std::filesystem::exists(dir / rel)) return (dir / rel).string();
        }
    }
    return {};
}

TEST(ImageGenerator, CarriesTheImagesOwnLengthAndSum) {
    const std::string gen = Generator();
    if (gen.empty()) GTEST_SKIP() << "vorn_imagegen not found in the build tree";
    TempDir dir;
    WriteFile(dir.file("KSA 1-07.txt"), "@5C00\n01 02 03 04 05\n@FFFE\n00 5C\nq\n");
    const std::string out = dir.file("image.cpp");
    const std::string cmd =
        "'" + gen + "' image --input '" + dir.file("KSA 1-07.txt") + "' --output '" + out + "' --kind 16 --address20 1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    const std::string src = Slurp(out);
    // "@05C00" "0201" "0403" "FF05": 18 characters, upper case.
    EXPECT_NE(src.find("\"@05C0002010403FF05\""), std::string::npos) << src;
    EXPECT_NE(src.find("\"KSA 1.07\""), std::string::npos);
    EXPECT_NE(src.find("0xFFFF, 0x5C00}"), std::string::npos);
    const std::string held = "@05C0002010403FF05";
    EXPECT_NE(src.find("{" + std::to_string(held.size()) + ", " + std::to_string(SignedSum(held)) + ", 16, 107, 0}"),
              std::string::npos)
        << src;

    // Neither a file the loader refuses (no vectors) nor one whose reset
    // vector could not start the instrument (erased, odd, or leading nowhere)
    // becomes an image, nor one with a damaged header line.
    for (const char* text : {"@5C00\n01 02\nq\n", "@5C00\n01 02\n@FFFE\nFF FF\nq\n", "@5C00\n01 02\n@FFFE\n01 5C\nq\n",
                             "@5C00\n01 02\n@FFFE\n00 90\nq\n", "@5C00x\n01 02\n@FFFE\n00 5C\nq\n"}) {
        SCOPED_TRACE(text);
        WriteFile(dir.file("bad.txt"), text);
        const std::string bad = "'" + gen + "' image --input '" + dir.file("bad.txt") + "' --output '" + out +
                                "' --kind 16 --address20 1 --name X 2>/dev/null";
        EXPECT_NE(std::system(bad.c_str()), 0);
    }
}

// The repository's two stand-ins are the generator's output, byte for byte.
TEST(ImageGenerator, WritesTheRepositorysStandIns) {
    const std::string gen = Generator();
    if (gen.empty()) GTEST_SKIP() << "vorn_imagegen not found in the build tree";
    const std::filesystem::path firmware = std::filesystem::path(loadertest::StandInFile()).parent_path();
    TempDir dir;
    for (const auto& [mode, file] :
         {std::pair{"stand-in", "OS4 2-02.txt"}, std::pair{"sensor-stand-in", "8RA 2-50.txt"}}) {
        const std::string out = dir.file(file);
        ASSERT_EQ(std::system(("'" + gen + "' " + mode + " '" + out + "'").c_str()), 0) << mode;
        EXPECT_EQ(Slurp(out), Slurp((firmware / file).string())) << file;
    }
}

TEST(BuiltInImage, StandInLogLine) {
    TempDir dir;
    VornLog log(dir.file("log.txt").c_str(), LOG_ERROR, 1);
    BSLLogBuiltInImage(&log);
    const std::string line =
        "VornBSL: VornBSLHost carries the stand-in image \"" + std::string(kBuiltInImage.name) + "\"";
    if (kBuiltInImageFacts.standIn) {
        EXPECT_NE(Slurp(dir.file("log.txt")).find(line), std::string::npos);
    } else {
        EXPECT_EQ(Slurp(dir.file("log.txt")), "");
    }
}

}  // namespace
