// Erase, upload and vectors against the simulated loader (already connected),
// with the loader's fault switches; and the port hand-over of the
// digital-sensor build.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "loader/loader_rig.h"
#include "platform/clock.h"

using loadertest::LoaderRig;
using loadertest::ProgressCall;
using loadertest::Slurp;

namespace {

sim::LoaderConfig Connected() {
    sim::LoaderConfig c;
    c.start = sim::LoaderState::Connected;
    return c;
}

TEST(BSLErase, Kind15FlashRangeAndProgress) {
    LoaderRig rig(Connected());
    rig.attach();
    EXPECT_GT(BSLEraseFlash(&rig.host, 0x2100, 0x1FF00, 1), 0);
    // 109 segments below the window, 128 from 0x10000 on: 237 'X' commands.
    rig.s.locked([&] {
        EXPECT_EQ(rig.loader->frames('X'), 237u);
        EXPECT_EQ(rig.loader->erasedSegments.count(0xF800), 1u);
        EXPECT_EQ(rig.loader->erasedSegments.count(0xFA00), 0u);
        EXPECT_EQ(rig.loader->erasedSegments.count(0x1FE00), 1u);
    });
    std::vector<ProgressCall> expected;
    for (uint32_t done = 0; done <= 100; done += 10) expected.push_back({239, done, 1, 'X'});
    for (uint32_t done = 112; done <= 232; done += 10) expected.push_back({239, done, 1, 'X'});
    expected.push_back({239, 239, 2, 'X'});
    EXPECT_EQ(rig.progress.calls, expected);
}

TEST(BSLErase, WindowSkippedRefusedAndInfoSegments) {
    loadertest::TempDir dir;
    VornLog log(dir.file("log.txt").c_str(), LOG_MILESTONE, 1);
    LoaderRig rig(Connected(), &log);
    rig.attach();
    EXPECT_EQ(BSLEraseFlash(&rig.host, 0xFA00, 0x10400, 1), ERR_VALUE);
    EXPECT_TRUE(rig.progress.calls.empty());
    rig.host.reportProgress = 0;
    EXPECT_GT(BSLEraseFlash(&rig.host, 0xF900, 0x10400, 1), 0);
    EXPECT_TRUE(rig.progress.calls.empty());  // reportProgress clear: no call at all
    EXPECT_GT(BSLEraseINFO(&rig.host, 0x1000, 3, 64, 1), 0);
    // Nothing asked is no "erased".
    EXPECT_EQ(BSLEraseINFO(&rig.host, 0x1000, 0, 64, 1), ERR_VALUE);
    EXPECT_EQ(BSLEraseFlash(&rig.host, 0x3000, 0x3000, 1), ERR_VALUE);
    std::vector<std::string> xs;
    for (const std::string& c : rig.s.commands())
        if (c[0] == 'X') xs.push_back(c.substr(0, 6));
    EXPECT_EQ(xs, (std::vector<std::string>{"X0F900", "X10000", "X10200", "X01000", "X01040", "X01080"}));
    EXPECT_NE(Slurp(dir.file("log.txt")).find("BSLEraseINFO successful: 3 segments @ 10C0 ("), std::string::npos);
    EXPECT_NE(Slurp(dir.file("log.txt")).find("BSLEraseFlash successful: segment F900 to 10400 ("), std::string::npos);
}

TEST(BSLUpload, SmallImageBlocksAddressesAndProgress) {
    LoaderRig rig(Connected());
    rig.hold(loadertest::SmallImage());
    rig.attach();
    ASSERT_GT(BSLEraseFlash(&rig.host, 0x2100, 0x1FF00, 1), 0);
    rig.progress.calls.clear();
    rig.s.clearLog();
    ASSERT_GT(BSLSendFirmware(&rig.host, 1), 0);
    ASSERT_GT(BSLSendVectors(&rig.host), 0);
    rig.expectFlashHoldsImage();
    rig.expectWritesWereErased();

    // A short last block goes out before the next section's address.
    std::vector<std::string> shape;
    for (const std::string& c : rig.s.commands()) {
        if (c[0] == '@') shape.push_back(c.substr(0, 6));
        if (c[0] == 'W') shape.push_back("W" + std::to_string(c.size() - 6));
        if (c[0] == 'V') shape.push_back("V" + std::to_string(c.size() - 6));
    }
    EXPECT_EQ(shape,
              (std::vector<std::string>{"@02400", "W512", "W512", "W176", "@10000", "W200", "@0FE00", "W4", "V64"}));
    // Progress at each multiple of 512 the walk stands on, then the end.
    const uint32_t len = rig.host.imageLength;
    std::vector<ProgressCall> expected;
    for (uint32_t p = 0; p < len; p += 512) {
        bool inHeader = false;
        for (uint32_t h = 0; h < len; ++h)
            if (rig.host.imageText[h] == '@' && p > h && p < h + 6) inHeader = true;
        if (!inHeader) expected.push_back({len, p, 1, 'W'});
    }
    expected.push_back({len, len, 2, 'W'});
    EXPECT_EQ(rig.progress.calls, expected);
}

// The flash writes words and ignores address bit 0: a block sent to an odd
// address would put every byte one address lower.
TEST(BSLUpload, SimulatedFlashTakesAnOddBlockAWordLower) {
    LoaderRig rig(Connected());
    rig.attach();
    ASSERT_GT(BSLEraseFlash(&rig.host, 0x2400, 0x2600, 1), 0);
    ASSERT_GT(BSLSendAddress(&rig.host, 0x2401, 1), 0);
    char reply[kBSLReplyMax + 1];
    ASSERT_GT(BSLCommand(&rig.host, 'W', "2211", 4, '\r', reply, nullptr), 0);
    rig.s.locked([&] {
        EXPECT_EQ(rig.loader->oddBlocks, std::vector<uint32_t>{0x2401});
        EXPECT_EQ(rig.loader->flash[0x2400], 0x11);
        EXPECT_EQ(rig.loader->flash[0x2401], 0x22);
    });
}

struct WordCase {
    const char* what;
    std::string file;
    std::vector<std::string> frames;  // '@' and 'W' frames without their checksum; empty: not checked
};

void PrintTo(const WordCase& c, std::ostream* os) { *os << c.what; }

// One section of generated bytes; a reset vector of its own when it does not reach it.
std::string RangeFile(uint32_t from, uint32_t to) {
    char header[16];
    std::snprintf(header, sizeof header, "@%X\n", from);
    std::string t = header;
    for (uint32_t a = from; a < to; ++a) {
        char b[4];
        std::snprintf(b, sizeof b, "%02X ", unsigned((a * 5 + 3) & 0xFF));
        t += b;
    }
    return t + (to <= 0xFFFE ? "\n@FFFE\n00 44\nq\n" : "\nq\n");
}

class BSLUploadWords : public ::testing::TestWithParam<WordCase> {};

// No block goes to an odd address: none of an aligned file, and a section
// that the file itself starts on an odd address goes out from the even
// address below it, an 0xFF byte (which programs nothing) in front.
TEST_P(BSLUploadWords, NoBlockToAnOddAddress) {
    const WordCase& c = GetParam();
    LoaderRig rig(Connected());
    rig.hold(c.file);
    rig.attach();
    ASSERT_GT(BSLEraseFlash(&rig.host, 0x2100, 0x1FF00, 1), 0);
    rig.s.clearLog();
    ASSERT_GT(BSLSendFirmware(&rig.host, 1), 0);
    ASSERT_GT(BSLSendVectors(&rig.host), 0);
    rig.s.locked([&] { EXPECT_TRUE(rig.loader->oddBlocks.empty()); });
    rig.expectFlashHoldsImage();
    rig.expectWritesWereErased();
    if (!c.frames.empty()) {
        std::vector<std::string> frames;
        for (const std::string& cmd : rig.s.commands())
            if (cmd[0] == '@' || cmd[0] == 'W') frames.push_back(cmd.substr(0, cmd.size() - 5));
        EXPECT_EQ(frames, c.frames);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, BSLUploadWords,
    ::testing::Values(
        WordCase{"section from 0xFDFE on left out",
                 "@2400\n01 02\n@FDFE\n11 22 33 44\n@FFFE\n00 44\nq\n",
                 {"@02400", "W0201"}},
        WordCase{"range from 0xF9FE through 0xFE01", RangeFile(0xF9FE, 0xFE02), {"@0F9FE", "WFEF9", "@0FE00", "W0803"}},
        WordCase{"range from 0xF9F0 to 0x10004", RangeFile(0xF9F0, 0x10004), {}},
        WordCase{"small image", loadertest::SmallImage(), {}},
        // Sections that the file starts on an odd address.
        WordCase{"section at 0xFDFF",
                 "@2400\n01 02\n@FDFF\n11 22\n@FFFE\n00 44\nq\n",
                 {"@02400", "W0201", "@0FDFE", "W11FFFF22"}},
        WordCase{"a lone digit's pad byte, then a section on it",
                 "@2400\n01 02 03\n@2403\n44\n@FFFE\n00 44\nq\n",
                 {"@02400", "W0201FF03", "@02402", "W44FFFFFF"}},
        WordCase{"empty section at 0xFDFF", "@2400\n01 02\n@FDFF\n\n@FFFE\n00 44\nq\n", {"@02400", "W0201", "@0FDFE"}},
        WordCase{"odd section of three blocks", RangeFile(0x2101, 0x2101 + 600), {}}),
    [](const auto& tp) { return loadertest::CaseName(tp.param.what); });

TEST(BSLUpload, CancelAndArgumentErrors) {
    LoaderRig rig(Connected());
    rig.hold(loadertest::SmallImage());
    rig.attach();
    rig.progress.stopAt = 1;
    EXPECT_EQ(BSLSendFirmware(&rig.host, 1), ERR_CANCELLED);
    ASSERT_EQ(rig.progress.calls.size(), 3u);
    EXPECT_EQ(rig.progress.calls.back(), (ProgressCall{rig.host.imageLength, rig.host.imageLength, 2, 'W'}));

    rig.progress.calls.clear();
    rig.progress.stopAt = 0;
    EXPECT_EQ(BSLEraseFlash(&rig.host, 0x2100, 0x1FF00, 1), ERR_CANCELLED);
    EXPECT_EQ(rig.progress.calls, (std::vector<ProgressCall>{{239, 0, 1, 'X'}, {239, 239, 2, 'X'}}));

    rig.host.imageText[0] = '0';
    EXPECT_EQ(BSLSendFirmware(&rig.host, 1), ERR_VALUE);
    delete[] rig.host.imageText;
    rig.host.imageText = nullptr;
    EXPECT_EQ(BSLSendFirmware(&rig.host, 1), ERR_ARGUMENT);
}

TEST(BSLUpload, SixteenBitKindSendsFourDigitAddresses) {
    sim::LoaderConfig c = Connected();
    c.address20 = false;
    c.loaderBaud = 9600;
    LoaderRig rig(c);
    rig.hold("@3000\n01 02 03 04\n@FFFE\n00 31\nq\n", "QR50 2-02.txt");
    rig.attach();
    ASSERT_GT(BSLEraseFlash(&rig.host, 0x1100, 0xF9FF, 0), 0);
    ASSERT_GT(BSLSendFirmware(&rig.host, 0), 0);
    ASSERT_GT(BSLSendVectors(&rig.host), 0);
    rig.expectFlashHoldsImage();
    const auto cmds = rig.s.commands();
    EXPECT_NE(std::find(cmds.begin(), cmds.end(), "@3000.0131"), cmds.end());
    EXPECT_EQ(cmds.back().size(), 1u + 64 + 5);  // 'V': four digits per word
}

// An image with a section above 0xFFFF cannot go out with 16-bit addresses:
// "@10000" must not become "@0000". Refused before anything is sent.
TEST(BSLUpload, SixteenBitAddressesRefuseASectionAbove0xFFFF) {
    sim::LoaderConfig c = Connected();
    c.address20 = false;
    LoaderRig rig(c);
    rig.attach();
    ASSERT_NE(std::string(rig.host.imageText).find("@10000"), std::string::npos);
    EXPECT_EQ(BSLSendFirmware(&rig.host, 0), ERR_VALUE);
    EXPECT_TRUE(rig.s.commands().empty());
    rig.s.locked([&] { EXPECT_EQ(rig.loader->frames(), 0u); });
    // The same image with 20-bit addresses passes the check.
    rig.hold("@2400\n01 02\n@FFFE\n00 44\nq\n");
    ASSERT_GT(BSLEraseFlash(&rig.host, 0x2000, 0x2600, 0), 0);
    EXPECT_GT(BSLSendFirmware(&rig.host, 0), 0);
}

// A command that fails every one of its tries ends the step there: a
// negative result and nothing sent after it, though the frames after it
// would succeed.
struct StopCase {
    const char* what;
    sim::FrameFault refuse;
    int step;               // 0 info erase, 1 flash erase, 2 upload
    char lastLetter;        // the last frame sent
    size_t framesOfLetter;  // frames of that letter in all
};

void PrintTo(const StopCase& c, std::ostream* os) { *os << c.what; }

class BSLStepStop : public ::testing::TestWithParam<StopCase> {};

TEST_P(BSLStepStop, NothingSentAfterACommandThatFailedEveryTry) {
    const StopCase& c = GetParam();
    sim::LoaderConfig config = Connected();
    config.refuse = c.refuse;
    LoaderRig rig(config);
    rig.hold(loadertest::SmallImage());
    rig.attach(3);
    if (c.step == 2) {
        ASSERT_GT(BSLEraseFlash(&rig.host, 0x2100, 0x1FF00, 1), 0);
    }
    rig.s.clearLog();
    StatusCode r = 0;
    if (c.step == 0) r = BSLEraseINFO(&rig.host, 0x1000, 3, 64, 1);
    if (c.step == 1) r = BSLEraseFlash(&rig.host, 0x2100, 0x1FF00, 1);
    if (c.step == 2) r = BSLSendFirmware(&rig.host, 1);
    EXPECT_EQ(r, ERR_FAILED);
    const auto cmds = rig.s.commands();
    ASSERT_FALSE(cmds.empty());
    EXPECT_EQ(cmds.back()[0], c.lastLetter);
    size_t n = 0;
    for (const std::string& cmd : cmds) n += cmd[0] == c.lastLetter;
    EXPECT_EQ(n, c.framesOfLetter);
    if (c.step > 0) {
        ASSERT_FALSE(rig.progress.calls.empty());
        EXPECT_EQ(rig.progress.calls.back().phase, 2u);
    }
}

INSTANTIATE_TEST_SUITE_P(Steps, BSLStepStop,
                         ::testing::Values(StopCase{"second info segment refused every try", {'X', 2, 3}, 0, 'X', 4},
                                           StopCase{"fifth flash segment refused every try", {'X', 5, 3}, 1, 'X', 7},
                                           // W, @, W, @, W: the block's address before each repeat, then nothing.
                                           StopCase{"second full block refused every try", {'W', 2, 3}, 2, 'W', 4}),
                         [](const auto& tp) { return loadertest::CaseName(tp.param.what); });

// Each frame starts with a purge: a reply that comes after the 1 s wait is
// not taken as the next frame's. The stale "+" lands in the pause between
// the two tries (the pump of that 175 ms pause puts it on the line); the
// second try is refused, so only a purged port reports the failure.
TEST(BSLFrame, LateReplyIsPurgedBeforeTheNextFrame) {
    sim::LoaderConfig config = Connected();
    config.lose = {'X', 1};
    config.refuse = {'X', 2};
    LoaderRig rig(config);
    rig.attach(2);
    struct Late {
        sim::Sim* s;
        bool injected = false;
        static void Pump(void* context, uint32_t maxWaitMs) {
            auto* self = static_cast<Late*>(context);
            // 175 ms is the pause after a failed try; the waits pause 200.
            if (!self->injected && maxWaitMs == 175) {
                self->injected = true;
                self->s->inject("+\r");
                self->s->flush();
            }
            plat::SleepMs(maxWaitMs);
        }
    } late{&rig.s};
    const plat::MessagePump before = plat::SetMessagePump({&Late::Pump, &late});
    const StatusCode r = BSLEraseINFO(&rig.host, 0x1000, 1, 64, 1);
    plat::SetMessagePump(before);
    ASSERT_TRUE(late.injected);
    EXPECT_EQ(r, ERR_FAILED);
    rig.s.locked([&] { EXPECT_EQ(rig.loader->frames('X'), 2u); });
}

struct FaultCase {
    const char* what;
    sim::FrameFault refuse, lose;
    size_t extraW, extraAt;     // frames beyond a clean upload
    std::string resentAddress;  // the '@' sent again (the block's own)
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.what; }

class BSLUploadFault : public ::testing::TestWithParam<FaultCase> {};

// One refused frame or one lost reply costs a repeat, and the block is
// written again from its own address.
TEST_P(BSLUploadFault, RecoveredByTheRetry) {
    const FaultCase& f = GetParam();
    sim::LoaderConfig c = Connected();
    c.refuse = f.refuse;
    c.lose = f.lose;
    LoaderRig rig(c);
    rig.hold(loadertest::SmallImage());
    rig.attach();
    ASSERT_GT(BSLEraseFlash(&rig.host, 0x2100, 0x1FF00, 1), 0);
    rig.s.clearLog();
    EXPECT_GT(BSLSendFirmware(&rig.host, 1), 0);
    EXPECT_GT(BSLSendVectors(&rig.host), 0);
    rig.expectFlashHoldsImage();
    size_t w = 0, at = 0;
    std::vector<std::string> addresses;
    for (const std::string& cmd : rig.s.commands()) {
        w += cmd[0] == 'W';
        if (cmd[0] == '@') {
            ++at;
            addresses.push_back(cmd.substr(1, 5));
        }
    }
    EXPECT_EQ(w, 5 + f.extraW);
    EXPECT_EQ(at, 3 + f.extraAt);
    if (!f.resentAddress.empty()) {
        EXPECT_EQ(addresses.at(1), f.resentAddress);
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, BSLUploadFault,
                         ::testing::Values(FaultCase{"second block refused", {'W', 2}, {}, 1, 1, "02500"},
                                           FaultCase{"second block's reply lost", {}, {'W', 2}, 1, 1, "02500"},
                                           FaultCase{"address refused", {'@', 2}, {}, 0, 1, "10000"},
                                           FaultCase{"vectors refused once", {'V', 1}, {}, 0, 0, ""}),
                         [](const auto& tp) { return loadertest::CaseName(tp.param.what); });

TEST(BSLUpload, WriteToFlashNotErasedIsRefused) {
    LoaderRig rig(Connected());
    rig.hold(loadertest::SmallImage());
    rig.attach(2);
    // No erase: the loader refuses to program over the old firmware.
    EXPECT_EQ(BSLSendFirmware(&rig.host, 1), ERR_FAILED);
    EXPECT_EQ(rig.progress.calls.back().phase, 2u);
}

TEST(BSLVectors, DigitalSensorFormTurnsAMissingAckIntoSuccess) {
    loadertest::TempDir dir;
    VornLog log(dir.file("log.txt").c_str(), LOG_MILESTONE, 1);
    sim::LoaderConfig c = Connected();
    c.lose = {'V', 1};
    c.restartDelayMs = 100000;  // stays the loader for the second try
    LoaderRig rig(c, &log);
    rig.attach(1);
    EXPECT_EQ(BSLSendVectors(&rig.host), ERR_NO_ANSWER);
    rig.host.digitalSensorBuild = 1;
    rig.s.locked([&] { rig.loader->config.lose = {'V', 2}; });
    EXPECT_EQ(BSLSendVectors(&rig.host), 0);
    const std::string text = Slurp(dir.file("log.txt"));
    EXPECT_NE(text.find("BSLSendVectors failed with error -21"), std::string::npos);
    EXPECT_NE(text.find("BSLSendVectors with digital sensor didn't hear ACK"), std::string::npos);
    EXPECT_EQ(text.rfind("BSLSendVectors successful"), text.size() - std::strlen("BSLSendVectors successful\r\n"));
}

TEST(BSLHandOff, AdoptsALentPortAndGivesItBack) {
    sim::LoaderConfig c;
    c.start = sim::LoaderState::Waiting;
    c.loaderBaud = 9600;
    auto loader = std::make_shared<sim::LoaderFarEnd>(c);
    sim::Sim s(loader, 9600);
    VornSerial lender;
    char* buffer = new char[kReadBufferSize]();
    lender.gReadBuffer = buffer;
    ASSERT_EQ(VSOpen(&lender, s.path().c_str(), 9600), 1);

    VornBSLHost host(nullptr);
    EXPECT_EQ(BSLHandOff(&host, lender.handle, nullptr, "ttyX", 1, 3), ERR_VALUE);
    EXPECT_EQ(BSLHandOff(&host, lender.handle, buffer, nullptr, 1, 3), ERR_VALUE);
    const std::initializer_list<std::pair<uint32_t, uint32_t>> clamps = {{0, 3}, {9, 3}, {4, 4}, {5, 5}};
    for (auto [given, stored] : clamps) {
        ASSERT_EQ(BSLHandOff(&host, lender.handle, buffer, lender.portName, 1, given), 1);
        EXPECT_EQ(host.tries, stored);
    }
    EXPECT_EQ(host.attached, 1);
    EXPECT_EQ(host.ownsBuffer, 0);  // the lender's buffer is never the host's to free
    EXPECT_EQ(host.baud, 9600u);

    EXPECT_EQ(BSLAttach(&host), 1);  // '$' then '#'
    EXPECT_EQ(BSLAttach(&host), 1);  // connected: "?\r"
    char reply[kBSLReplyMax + 1];
    EXPECT_EQ(BSLCommand(&host, 'g', nullptr, 0, '\r', reply, nullptr), 5);

    EXPECT_EQ(BSLHandBack(&host), 1);
    EXPECT_EQ(host.handle, kClosedPort);
    EXPECT_EQ(host.gReadBuffer, nullptr);
    EXPECT_EQ(host.attached, 0);
    EXPECT_EQ(BSLDisconnect(&host), 0);  // nothing of the lender's is closed

    // The lender still owns a working port.
    uint32_t written = 0;
    EXPECT_EQ(VSWrite(&lender, "\r", 1, &written), 1);
    EXPECT_EQ(VSWait(&lender, 1000, '\r'), '\r');
    EXPECT_EQ(VSClose(&lender), 1);
    EXPECT_EQ(lender.gReadBuffer, buffer);
    delete[] buffer;
}

}  // namespace
