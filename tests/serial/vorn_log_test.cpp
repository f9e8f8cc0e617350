/*
 * Tests VornLog and LogPrint. A log holds a path, a level threshold and a size cap. LogPrint
 * appends one stamped line ending in CR LF when the message level does not exceed the threshold,
 * and it returns the number of bytes written, or 0 when nothing is written. The tests cover level
 * checks in the constructor and in LogSetLevel, the line layout and the stamp from LogFormatStamp,
 * the masking of control characters, and what happens when a file is missing, erased or appended
 * to. They also cover trimming once the file passes sizeCap.
 */
#include "serial/vorn_log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <fstream>
#include <regex>
#include <string>

#include "sim/test_support.h"

namespace {

using sim::Slurp;
using sim::TempDir;

// Checks whether a file exists, used to prove a log was or was not created.
bool Exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// A threshold, a message level, and whether that pair must reach the file.
struct ThresholdCase {
    uint32_t threshold;
    uint32_t level;
    bool written;
};

class LogThreshold : public ::testing::TestWithParam<ThresholdCase> {};

// A written line's return value must equal the whole file size. A skipped line returns 0 and never
// creates the file.
TEST_P(LogThreshold, WritesOnlyAtOrBelowTheThreshold) {
    const ThresholdCase& c = GetParam();
    TempDir dir;
    VornLog log(dir.file("log.txt").c_str(), c.threshold, 0);
    int n = LogPrint(&log, c.level, "VornBSL", "message %d", 7);
    if (c.written) {
        EXPECT_GT(n, 0);
        EXPECT_EQ(static_cast<size_t>(n), Slurp(dir.file("log.txt")).size());
    } else {
        EXPECT_EQ(n, 0);
        EXPECT_FALSE(Exists(dir.file("log.txt")));  // not even created
    }
}

INSTANTIATE_TEST_SUITE_P(
    Levels, LogThreshold,
    ::testing::Values(ThresholdCase{LOG_ERROR, LOG_ERROR, true}, ThresholdCase{LOG_ERROR, LOG_MILESTONE, false},
                      ThresholdCase{LOG_ERROR, LOG_DETAIL, false}, ThresholdCase{LOG_ERROR, LOG_TRAFFIC, false},
                      ThresholdCase{LOG_MILESTONE, LOG_MILESTONE, true},
                      ThresholdCase{LOG_MILESTONE, LOG_DETAIL, false}, ThresholdCase{LOG_DETAIL, LOG_DETAIL, true},
                      ThresholdCase{LOG_DETAIL, LOG_TRAFFIC, false}, ThresholdCase{LOG_TRAFFIC, LOG_TRAFFIC, true},
                      ThresholdCase{LOG_OFF, LOG_ERROR, false}, ThresholdCase{LOG_OFF, LOG_OFF, true},
                      ThresholdCase{LOG_TRAFFIC, UINT32_MAX, false}));

// Only 0, 1, 10, 30 and 40 are taken. The constructor stores 1 for any other value, while
// LogSetLevel returns false and keeps the previous level. The cap starts at 0.
TEST(LogLevel, OnlyTheFiveLevelsAreAccepted) {
    const struct {
        uint32_t given;
        uint32_t stored;
        bool accepted;
    } cases[] = {{0, 0, true},   {1, 1, true},  {10, 10, true},  {30, 30, true},
                 {40, 40, true}, {5, 1, false}, {100, 1, false}, {2, 1, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        VornLog log("unused.txt", c.given, 0);
        EXPECT_EQ(log.level, c.stored);
        EXPECT_EQ(log.sizeCap, 0u);
        VornLog other("unused.txt", LOG_DETAIL, 0);
        EXPECT_EQ(LogSetLevel(&other, c.given), c.accepted);
        EXPECT_EQ(other.level, c.accepted ? c.given : LOG_DETAIL);
    }
}

// A line is the stamp, " - ", the tag, ": ", the message and CR LF. The day and the hour are not
// zero-padded, and the two return values add up to the file size.
TEST(LogLine, FormatAndLineEnd) {
    TempDir dir;
    VornLog log(dir.file("log.txt").c_str(), LOG_DETAIL, 0);
    int first = LogPrint(&log, LOG_ERROR, "COM3", "VSOpen failed (error %d)", 5);
    int second = LogPrint(&log, LOG_DETAIL, "VornBSL frmMain", "%s", "done (12 ms)");
    std::string text = Slurp(dir.file("log.txt"));
    EXPECT_EQ(static_cast<size_t>(first + second), text.size());
    const std::regex line(
        "([1-9]|[12][0-9]|3[01]) (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [0-9]{4} "
        "([0-9]|1[0-9]|2[0-3]):[0-5][0-9]:[0-5][0-9] - ");
    std::smatch m;
    // The first CR LF ends the first line, and the second line starts 2 bytes after it.
    size_t cut = text.find("\r\n") + 2;
    std::string l1 = text.substr(0, cut), l2 = text.substr(cut);
    ASSERT_TRUE(std::regex_search(l1, m, line));
    EXPECT_EQ(m.position(0), 0);
    EXPECT_EQ(l1.substr(m.length(0)), "COM3: VSOpen failed (error 5)\r\n");
    ASSERT_TRUE(std::regex_search(l2, m, line));
    EXPECT_EQ(l2.substr(m.length(0)), "VornBSL frmMain: done (12 ms)\r\n");
}

// Whatever a unit, a file or a port name brought in, a line holds no control
// character but its closing CR LF: each is masked as '?', one for one, in the
// message and in the tag, and the count still is what was written.
TEST(LogLine, ControlCharactersAreMasked) {
    TempDir dir;
    VornLog log(dir.file("log.txt").c_str(), LOG_TRAFFIC, 0);
    // Escape and bell bytes around 600 x's make a message longer than any line buffer.
    const std::string longReply = "\x1b[2J" + std::string(600, 'x') + "\a";
    const struct {
        const char* tag;
        std::string value;
        const char* shown;  // the line after the stamp
    } cases[] = {
        {"COM3", "U\x1b[2J\a", "COM3: GetValueString found get -sn \"U?[2J?\" (5 ms)"},
        {"COM3", "get -ver\r", "COM3: GetValueString found get -sn \"get -ver?\" (5 ms)"},
        {"COM3", "two\r\nlines\ttab\x7f", "COM3: GetValueString found get -sn \"two??lines?tab?\" (5 ms)"},
        {"COM\x1b]0;x\a", "ok", "COM?]0;x?: GetValueString found get -sn \"ok\" (5 ms)"},
        // Bytes above 0x7F are no control characters here; they stay.
        {"COM3", "caf\xc3\xa9", "COM3: GetValueString found get -sn \"caf\xc3\xa9\" (5 ms)"},
    };
    size_t total = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        const size_t before = Slurp(dir.file("log.txt")).size();
        const int n =
            LogPrint(&log, LOG_DETAIL, c.tag, "GetValueString found %s \"%s\" (%d ms)", "get -sn", c.value.c_str(), 5);
        const std::string line = Slurp(dir.file("log.txt")).substr(before);
        EXPECT_EQ(static_cast<size_t>(n), line.size());
        total += static_cast<size_t>(n);
        ASSERT_GE(line.size(), 2u);
        EXPECT_EQ(line.substr(line.size() - 2), "\r\n");
        // Everything after the stamp must match, masks included.
        EXPECT_EQ(line.substr(line.find(" - ") + 3), std::string(c.shown) + "\r\n");
    }
    // A NUL written through %c, and a message longer than any line buffer.
    total += static_cast<size_t>(LogPrint(&log, LOG_TRAFFIC, "COM3", "VSWait found '%c' in %d ms", '\0', 3));
    total += static_cast<size_t>(LogPrint(&log, LOG_TRAFFIC, "COM3", "reply %s", longReply.c_str()));
    const std::string text = Slurp(dir.file("log.txt"));
    EXPECT_EQ(text.size(), total);
    EXPECT_NE(text.find("COM3: VSWait found '?' in 3 ms\r\n"), std::string::npos);
    EXPECT_NE(text.find("COM3: reply ?[2J" + std::string(600, 'x') + "?\r\n"), std::string::npos);
    size_t lineEnds = 0;
    // Every CR LF pair counts as one line end. Any other byte must be printable and not DEL.
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char ch = static_cast<unsigned char>(text[i]);
        if (text.compare(i, 2, "\r\n") == 0) {
            ++lineEnds;
            ++i;
            continue;
        }
        EXPECT_TRUE(ch >= 0x20 && ch != 0x7F) << "control character " << int(ch) << " at " << i;
    }
    // One line end for each case, plus the NUL line and the long line.
    EXPECT_EQ(lineEnds, std::size(cases) + 2);
}

// The month is counted from zero: 11 gives Dec and 0 gives Jan.
TEST(LogLine, StampPadsMinutesAndSecondsButNotTheHour) {
    const struct {
        int day, month, year, hour, minute, second;
        const char* text;
    } cases[] = {
        {14, 11, 2026, 9, 5, 3, "14 Dec 2026 9:05:03"},
        {1, 0, 2027, 0, 0, 0, "1 Jan 2027 0:00:00"},
        {31, 6, 2026, 23, 59, 59, "31 Jul 2026 23:59:59"},
        {5, 4, 2030, 10, 10, 9, "5 May 2030 10:10:09"},
    };
    for (const auto& c : cases) {
        char buf[64];
        LogFormatStamp(buf, sizeof buf, c.day, c.month, c.year, c.hour, c.minute, c.second);
        EXPECT_STREQ(buf, c.text);
    }
}

TEST(LogFile, NullPathMeansErrorTxtInTheCurrentFolder) {
    TempDir dir;
    char cwd[PATH_MAX];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    {
        // With no path, the log uses error.txt in the current folder, so the test moves there
        // first.
        VornLog log(nullptr, LOG_ERROR, 0);
        EXPECT_STREQ(log.path, "error.txt");
        EXPECT_GT(LogPrint(&log, LOG_ERROR, "VornBSL", "x"), 0);
    }
    ASSERT_EQ(chdir(cwd), 0);
    EXPECT_TRUE(Exists(dir.file("error.txt")));
}

TEST(LogFile, MissingFolderLosesTheLineQuietly) {
    TempDir dir;
    VornLog log(dir.file("no/such/folder/log.txt").c_str(), LOG_TRAFFIC, 0);
    // A file that cannot be created loses the line, and every later call returns 0 as well.
    EXPECT_EQ(LogPrint(&log, LOG_ERROR, "VornBSL", "lost"), 0);
    EXPECT_EQ(LogPrint(&log, LOG_ERROR, "VornBSL", "lost again"), 0);
}

TEST(LogFile, EraseDeletesAnEarlierFileElseLinesAreAppended) {
    TempDir dir;
    const std::string path = dir.file("log.txt");
    {
        VornLog log(path.c_str(), LOG_ERROR, 0);
        LogPrint(&log, LOG_ERROR, "A", "one");
    }
    {
        VornLog log(path.c_str(), LOG_ERROR, 0);
        LogPrint(&log, LOG_ERROR, "A", "two");
    }
    std::string text = Slurp(path);
    EXPECT_NE(text.find("one\r\n"), std::string::npos);
    EXPECT_NE(text.find("two\r\n"), std::string::npos);
    // An erase flag of 1 deletes an existing file when the log is built. A missing file is no
    // error.
    VornLog erased(path.c_str(), LOG_ERROR, 1);
    EXPECT_FALSE(Exists(path));
    VornLog missing(dir.file("never.txt").c_str(), LOG_ERROR, 1);  // nothing to delete: fine
}

TEST(LogTrimming, NoCapNeverShortens) {
    TempDir dir;
    VornLog log(dir.file("log.txt").c_str(), LOG_ERROR, 0);
    size_t total = 0;
    for (int i = 0; i < 200; ++i)
        total += static_cast<size_t>(LogPrint(&log, LOG_ERROR, "VornBSL", "line %03d of some length", i));
    EXPECT_EQ(Slurp(dir.file("log.txt")).size(), total);
}

// Once a write pushes the file past sizeCap, only its last 33% of the cap is kept, starting after
// the first line end at or after that point. With a cap of 1000, that is 330 bytes. A leftover
// .temp file must not block the trim and is gone afterwards.
TEST(LogTrimming, CapKeepsTheLastWholeLinesOfAThird) {
    TempDir dir;
    const std::string path = dir.file("log.txt");
    {
        std::ofstream(path + ".temp", std::ios::binary) << "stale\n";  // from an earlier failed trim
    }
    VornLog log(path.c_str(), LOG_ERROR, 0);
    log.sizeCap = 1000;
    std::string before;
    for (int i = 0;; ++i) {
        before = Slurp(path);
        LogPrint(&log, LOG_ERROR, "VornBSL", "line %03d", i);
        std::string after = Slurp(path);
        if (after.size() < before.size()) break;
        ASSERT_LT(i, 100);
    }
    std::string after = Slurp(path);
    // What the untrimmed file would have been, then the rule applied to it.
    std::string line = after.substr(after.rfind("\r\n", after.size() - 3) + 2);
    std::string full = before + line;
    ASSERT_GT(full.size(), 1000u);
    size_t keep = 1000 * 33 / 100;
    size_t from = full.find('\n', full.size() - keep) + 1;
    EXPECT_EQ(after, full.substr(from));
    EXPECT_FALSE(Exists(path + ".temp"));
}

}  // namespace
