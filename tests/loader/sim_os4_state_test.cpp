// The state file that carries vornsim's Ostrale 4 from one run to the next:
// written and read back whole, refused whole when damaged, and told in one
// line for people.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "loader/loader_test_util.h"
#include "sim/sim_os4_unit.h"

namespace {

using sim::Os4State;

const char* kUnitStateBase = "vornsim os4 state 1\nloader 0\nversion OS4 2.02\n";

TEST(Os4StateFile, WrittenAndReadBack) {
    Os4State s = sim::NewOs4State("OS4 2.01");
    s.values["sn"] = "";
    // The explicit length of 34 keeps the embedded nul and the text after it; built from the
    // literal alone, the string would end at the nul.
    s.values["note"] = std::string("tab\there, back\\slash, \xE9, nul \0 end", 34);
    // An empty equation record, which must come back as an empty entry rather than vanish.
    s.eqn.push_back("");
    const std::string text = sim::FormatOs4State(s);
    EXPECT_EQ(text.rfind("vornsim os4 state 1\nloader 0\nversion OS4 2.01\n", 0), 0u) << text;
    // Tab, backslash, the high byte and the nul are each written as \xHH with upper-case hex, so
    // the whole value stays on one printable line.
    EXPECT_NE(text.find("\nvalue note tab\\x09here, back\\x5Cslash, \\xE9, nul \\x00 end\n"), std::string::npos)
        << text;
    EXPECT_NE(text.find("\nvalue sn \n"), std::string::npos) << text;
    // This equation comes from the defaults NewOs4State gives, not from anything set in this test.
    EXPECT_NE(text.find("\neqn Soil_water 0.5*x+1.2\n"), std::string::npos) << text;

    Os4State back;
    std::string why;
    ASSERT_TRUE(sim::ParseOs4State(text, &back, &why)) << why;
    EXPECT_FALSE(back.inLoader);
    EXPECT_EQ(back.version, "OS4 2.01");
    EXPECT_EQ(back.values, s.values);
    EXPECT_EQ(back.eqn, s.eqn);
    EXPECT_EQ(back.user, s.user);

    // Its firmware erased, a unit keeps no settings: only the two lines.
    s.inLoader = true;
    // The values and equations are still in s here; formatting alone drops them once inLoader is
    // set.
    EXPECT_EQ(sim::FormatOs4State(s), "vornsim os4 state 1\nloader 1\nversion OS4 2.01\n");

    loadertest::TempDir dir{"vorn-os4-state"};
    const std::string path = dir.file("unit.state");
    ASSERT_TRUE(sim::WriteOs4StateFile(path, s, &why)) << why;
    // A successful write leaves no sibling file ending in .new behind.
    EXPECT_FALSE(std::filesystem::exists(path + ".new"));
    ASSERT_TRUE(sim::ReadOs4StateFile(path, &back, &why)) << why;
    EXPECT_TRUE(back.inLoader);
    EXPECT_TRUE(back.values.empty());
    EXPECT_FALSE(sim::ReadOs4StateFile(dir.file("none.state"), &back, &why));
    EXPECT_NE(why.find("cannot open it"), std::string::npos) << why;
    EXPECT_FALSE(sim::WriteOs4StateFile(dir.file("no/such/folder/unit.state"), s, &why));
    EXPECT_NE(why.find("cannot write"), std::string::npos) << why;
}

TEST(Os4StateFile, ADamagedFileIsRefusedWhole) {
    const std::string base = kUnitStateBase;
    std::string manyRecords = base;
    // One record over the limit of 256 that the refusal message names.
    for (int i = 0; i < 257; ++i) manyRecords += "eqn e" + std::to_string(i) + "\n";
    struct Case {
        std::string text;
        const char* reason;
    };
    const Case cases[] = {
        {"", "no line end"},
        {base.substr(0, base.size() - 1), "no line end"},
        {"vornsim os4 state 2\nloader 0\nversion OS4 2.02\n", "line 1: not \"vornsim os4 state 1\""},
        {"\n" + base, "line 1: not"},
        {base + "colour red\n", "line 4: unknown word \"colour\""},
        {base + "eqn\n", "line 4: \"eqn\" is no word, a blank and its text"},
        {base + "\n", "line 4: \"\" is no word"},
        {"vornsim os4 state 1\nloader 2\nversion OS4 2.02\n", "loader is 0 or 1"},
        {base + "loader 1\n", "a second loader line"},
        {base + "version OS4 2.03\n", "a second version line"},
        {"vornsim os4 state 1\nloader 0\n", "no loader line or no version line"},
        {"vornsim os4 state 1\nversion OS4 2.02\n", "no loader line or no version line"},
        {"vornsim os4 state 1\nloader 0\nversion \n", "an empty version"},
        {"vornsim os4 state 1\nloader 0\nversion " + std::string(65, 'v') + "\n", "longer than 64"},
        {base + "value SN x\n", "a key of up to 16"},
        {base + "value sn\n", "a key of up to 16"},
        {base + "value abcdefghijklmnopq x\n", "a key of up to 16"},
        {base + "value sn a\nvalue sn b\n", "line 5: a second value of sn"},
        {base + "eqn a\\x4\n", "does not start \\xHH"},
        {base + "eqn a\\q41\n", "does not start \\xHH"},
        {base + "eqn a\\xG1\n", "does not start \\xHH"},
        {base + "eqn a\tb\n", "outside printable ASCII"},
        {base + "eqn a\r\n", "outside printable ASCII"},
        {base + "user \xC3\xA9\n", "outside printable ASCII"},
        {base + "eqn " + std::string(257, 'e') + "\n", "longer than 256"},
        {manyRecords, "more than 256 eqn records"},
        {"vornsim os4 state 1\nloader 1\nversion OS4 2.02\nvalue sn X\n", "holds no settings"},
        {base + std::string(300 * 1024, '#') + "\n", "larger than"},
    };
    for (const Case& c : cases) {
        // Only the first 80 characters are traced, since one case is over 300 KiB long.
        SCOPED_TRACE(c.text.substr(0, 80));
        Os4State out;
        // A marker that a refused parse must leave in place, showing that nothing reaches the
        // output unless the whole text is accepted.
        out.version = "untouched";
        std::string why;
        EXPECT_FALSE(sim::ParseOs4State(c.text, &out, &why));
        EXPECT_NE(why.find(c.reason), std::string::npos) << why;
        EXPECT_EQ(out.version, "untouched");
    }
    Os4State out;
    std::string why;
    // Reading takes lower-case hex too, so \x5c gives a backslash and the value is A followed by
    // it; a user line with nothing after its blank gives one empty record.
    EXPECT_TRUE(sim::ParseOs4State(base + "value sn \\x41\\x5c\nuser \n", &out, &why)) << why;
    EXPECT_EQ(out.values["sn"], "A\\");
    EXPECT_EQ(out.user, std::vector<std::string>{""});
}

TEST(Os4StateFile, ToldInOneLine) {
    Os4State s = sim::NewOs4State();
    // NewOs4State with no argument gives this version, these three keyed values and three records
    // of each kind.
    EXPECT_EQ(sim::DescribeOs4State(s),
              "firmware \"OS4 2.02\", sn \"OS4-000042\", config \"1234\", tadj \"0.15\", 3 equations, 3 user records");
    // A missing key is told as an empty quoted value rather than left out.
    s.values.erase("tadj");
    // A double quote is printed as it is, while the control byte is shown as \x01.
    s.values["sn"] = "a\"b\x01";
    s.eqn.clear();
    EXPECT_EQ(sim::DescribeOs4State(s),
              "firmware \"OS4 2.02\", sn \"a\"b\\x01\", config \"1234\", tadj \"\", 0 equations, 3 user records");
    s.inLoader = true;
    // Once in the loader only this fixed line is given, whatever values are still held.
    EXPECT_EQ(sim::DescribeOs4State(s), "only its loader answers (firmware erased)");
}

}  // namespace
