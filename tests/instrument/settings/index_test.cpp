// The settings file's key index: the same values as a look-up that scans
// the text for each key, and the largest file read in one pass.
#include "instrument/settings/index.h"

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>
#include <vector>

#include "instrument/settings/fixture.h"
#include "instrument/settings/largest_file.h"

namespace {

using settings_text::Found;
using settings_text::KeyIndex;
using settings_text::ScanValue;
using settings_text::Span;

// Every text before an =" that a key could be (up to 40 bytes back, so past
// the index's limit and across line ends), and a few that are in no text.
std::set<std::string> CandidateKeys(const std::string& text) {
    std::set<std::string> keys = {"", "sn", "s", "snx", "Port number", "Port number=\"3\" value", "\r\n", "\n", "k\n"};
    for (size_t b = text.find("=\""); b != std::string::npos; b = text.find("=\"", b + 1))
        for (size_t a = b > 40 ? b - 40 : 0; a < b; ++a) keys.insert(text.substr(a, b - a));
    return keys;
}

TEST(KeyIndex, FindsWhatTheScanFinds) {
    const std::string k32(KeyIndex::kKeyMax, 'k'), k33(KeyIndex::kKeyMax + 1, 'k');
    const std::string texts[] = {
        "",
        "sn=\"1\"",
        "sn=\"first\"\r\nsn=\"second\"\r\n",
        "name=\"Basin sn=\"x\"\r\nsn=\"late\"\r\n",
        "a=\"1\" b=\"2\"\r\n  c=\"3\"\r\n",
        "Port number=\"3\" value=\"7\"\r\nPort number=\"4\" value=\"8\"\r\n",
        "a=\"b=\"c=\"d=\"\r\n",
        "sn=\"unterminated",
        "x=\"1\"\r\nend=\"",
        "a=\"1\"\rb=\"2\"\nc=\"3\"\r\r\nd=\"4\"\r\n\r\ne=\"5\"",
        "type=\"OS4\"\nsn=\"1\"\n\nPort number=\"3\" value=\"7\"\nk\n=\"x\"\n",
        "a\r\nb=\"across\"\r\n",
        "=\"no key\"\r\n==\"eq\"\r\n\"=\"q\"\r\n",
        "tadj=\"0.1\rset -sn EVIL\"\r\nok=\"\x7F\"\r\ntab=\"a\tb\"\r\n",
        "adc=\"raw\"\r\nadccal=\"cal\"\r\nadc15=\"15\"\r\n",
        k32 + "=\"32\"\r\n" + k33 + "=\"33\"\r\n" + k32 + "x=\"late\"\r\n",
        "k=\"" + k33 + "=\"beyond the limit\"\r\n",
        "eqn99=\"a\"\r\neqn100=\"b\"\r\neqn10=\"c\"\r\n",
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(::testing::PrintToString(text));
        const KeyIndex index(text.c_str());
        for (const std::string& key : CandidateKeys(text)) {
            SCOPED_TRACE(::testing::PrintToString(key));
            Span scanned, indexed;
            const Found want = ScanValue(text.c_str(), key.c_str(), &scanned);
            ASSERT_EQ(index.find(key.c_str(), &indexed), want);
            if (want == Found::Missing) continue;
            EXPECT_EQ(indexed.p - text.c_str(), scanned.p - text.c_str());
            EXPECT_EQ(indexed.len, scanned.len);
        }
    }
}

// What the look-ups give in a few of the cases above, so that the scan
// itself is held to the rule.
TEST(KeyIndex, LineStartRule) {
    struct Case {
        std::string text;
        std::string key;
        Found found;
        std::string value;
    };
    const Case cases[] = {
        {"sn=\"first\"\r\nsn=\"second\"\r\n", "sn", Found::Value, "first"},
        {"Port number=\"3\" value=\"7\"\r\n", "Port number=\"3\" value", Found::Value, "7"},
        {"Port number=\"3\" value=\"7\"\r\n", "Port number", Found::Value, "3"},
        {"a=\"1\" b=\"2\"\r\n", "b", Found::Missing, ""},
        {"a=\"1\"\rb=\"2\"\r\n", "b", Found::Missing, ""},
        {"a=\"1\"\nb=\"2\"\n", "b", Found::Value, "2"},
        {"a=\"1\"\r\n\nb=\"2\"\n", "b", Found::Value, "2"},
        {"sn=\"first\"\nsn=\"second\"\r\n", "sn", Found::Value, "first"},
        {"a=\"x\nb=\"2\"\n", "b", Found::Value, "2"},
        {"a=\"x\nb=\"2\"\n", "a", Found::Control, "x\nb="},
        {"x=\"1\"\r\nend=\"", "end", Found::Value, ""},
        {"sn=\"unterminated", "sn", Found::Value, "unterminated"},
        {"tadj=\"0.1\rset\"\r\n", "tadj", Found::Control, "0.1\rset"},
        {"eqn100=\"b\"\r\neqn10=\"c\"\r\n", "eqn10", Found::Value, "c"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.text) + " " + c.key);
        const KeyIndex index(c.text.c_str());
        Span v;
        ASSERT_EQ(index.find(c.key.c_str(), &v), c.found);
        if (c.found != Found::Missing) {
            EXPECT_EQ(std::string(v.p, v.len), c.value);
        }
    }
}

// Scanning the text once per key made this file take half a minute.
TEST(LargestSettingsFile, IsReadWholeInMilliseconds) {
    itest::TempDir dir{"vorn-largest"};
    const std::string path = dir.file("Ostrale 4.settings.txt");
    const itest::LargestFile big = itest::LargestOs4File();
    ASSERT_EQ(big.text.size(), static_cast<size_t>(kSettingsFileMax));
    itest::WriteText(path, big.text);
    VornLog log(dir.file("log.txt").c_str(), LOG_MILESTONE, 1);
    Vorn_protocol vp(&log);
    vp.kind = KIND_OS4;

    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(ReadInfoFile(&vp, path.c_str()), 1);
    const auto took = std::chrono::steady_clock::now() - start;
    // Generous for a sanitizer build on a loaded machine.
    EXPECT_LT(took, std::chrono::seconds(2));

    EXPECT_EQ(vp.instSettings.mask, INFO_TYPE | InstrumentFileKeys(KIND_OS4));
    EXPECT_EQ(itest::RecordTexts(vp.userRecords), big.users);
    EXPECT_EQ(itest::RecordTexts(vp.eqnRecords), big.eqns);
    const std::string logged = itest::Slurp(dir.file("log.txt"));
    EXPECT_NE(logged.find("GetRecords_File retrieved 1000 of 1000 \"user\" records"), std::string::npos);
    EXPECT_NE(logged.find("GetRecords_File retrieved 1000 of 1000 \"eqn\" records"), std::string::npos);
}

}  // namespace
