// Record names, Base64 groups and the sort by name.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "instrument/vorn_instrument.h"
#include "instrument/vorn_records.h"
#include "sim/sim_os4.h"

namespace {

// Tests write user records as their decoded text; this turns that text into the Base64 form the
// record set holds.
std::string Base64(const std::string& s) { return sim::Base64Encode(s); }

// A set that frees itself; records filled from texts.
struct OwnedSet {
    // Starts as {0, nullptr}, the state RecordSetClear leaves. An empty text list skips allocation
    // because RecordSetAllocate refuses a count of 0, so the destructor clears an empty set.
    RecordSet set{0, nullptr};
    explicit OwnedSet(const std::vector<std::string>& texts) {
        if (texts.empty()) return;
        // The count goes to the allocator as int32_t, and the allocator refuses anything above
        // kMaxRecords.
        EXPECT_EQ(RecordSetAllocate(&set, static_cast<int32_t>(texts.size())), 1);
        // Allocated records come zero-filled, so a text shorter than kRecordTextMax stays
        // terminated by that fill.
        for (size_t i = 0; i < texts.size(); ++i) std::strncpy(set.records[i].text, texts[i].c_str(), kRecordTextMax);
    }
    // Runs at the end of each case's loop iteration, so every case starts from its own allocation.
    ~OwnedSet() { RecordSetClear(&set); }
    // Reads the texts in their current array order, so a test can compare the order after a sort.
    std::vector<std::string> Texts() const {
        std::vector<std::string> out;
        for (int32_t i = 0; i < set.count; ++i) out.emplace_back(set.records[i].text);
        return out;
    }
};

// Builds a record that holds only a name. The record starts zeroed and at most kRecordNameSize - 1
// bytes are copied, so the last byte of the name stays 0 and a longer input is cut.
InstRecord Named(const char* name) {
    InstRecord r{};
    std::strncpy(r.name, name, kRecordNameSize - 1);
    return r;
}

TEST(Base64Block, DecodesOneGroupOfFour) {
    struct Case {
        const char* in;
        unsigned char out[3];
    };
    // "QQ==" still fills all three bytes, the last two as 0, and the line-break case gives 'M',
    // 0x60, 0: a character outside the alphabet adds zero bits and does not end the decode early.
    const Case cases[] = {
        {"QQ==", {0x41, 0x00, 0x00}},
        {"TWFu", {'M', 'a', 'n'}},
        {"////", {0xFF, 0xFF, 0xFF}},
        {"++++", {0xFB, 0xEF, 0xBE}},
        {"AAAA", {0x00, 0x00, 0x00}},
        // Line breaks, '=' and other characters outside the alphabet count as 0.
        {"TW\r\n", {'M', 0x60, 0x00}},
        {"T*Fu", {0x4C, 0x01, 0x6E}},
    };
    for (const auto& c : cases) {
        // Prefilled with 1, so any write past the three decoded bytes shows up in out[3].
        char out[4] = {1, 1, 1, 1};
        DecodeBase64Block(c.in, out);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(static_cast<unsigned char>(out[i]), c.out[i]) << c.in << " byte " << i;
        EXPECT_EQ(out[3], 1) << "writes exactly three bytes";
    }
}

// The name is the text up to the first blank, cut to 20 characters. '_' becomes a space and '`'
// becomes a comma, and a text that starts with a blank gets an empty name.
TEST(RecordNames, EquationNameIsTheFirstWord) {
    struct Case {
        std::string text, name;
    };
    const Case cases[] = {
        {"Soil_water 0.5*x+1", "Soil water"},
        {"Flow`rate y=2", "Flow,rate"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZ", "ABCDEFGHIJKLMNOPQRST"},
        {" leading blank", ""},
        {"", ""},
        {"x", "x"},
    };
    for (const auto& c : cases) {
        OwnedSet s({c.text});
        // The name is filled with 'Z' and has no terminator, so the expected strings only match if
        // ExtractNames writes the whole name and its end.
        std::memset(s.set.records[0].name, 'Z', kRecordNameSize);  // stale name must go
        ASSERT_EQ(ExtractNames(nullptr, &s.set, RECORD_EQN), 1);
        EXPECT_EQ(std::string(s.set.records[0].name), c.name) << c.text;
    }
}

// The record text is Base64-decoded and the name is the field after the third tab, cut to 9
// characters: "AirSample01" gives "AirSample". With fewer than three tabs the name is empty.
TEST(RecordNames, UserNameIsTheFourthFieldOfTheDecodedText) {
    struct Case {
        std::string decoded, name;
    };
    const Case cases[] = {
        {"3\t0\t1\tAirSample01\tmore\tfields", "AirSample"},
        {"3\t0\t1\tAb", "Ab"},
        {"3\t0\t1\tAb\tc", "Ab"},
        {"3\t0\t1", ""},
        {"no tabs at all", ""},
        {"\t\t\t", ""},
        {"1\t2\t3\tX", "X"},
    };
    for (const auto& c : cases) {
        OwnedSet s({Base64(c.decoded)});
        ASSERT_EQ(ExtractNames(nullptr, &s.set, RECORD_USER), 1);
        EXPECT_EQ(std::string(s.set.records[0].name), c.name) << c.decoded;
    }
}

TEST(RecordNames, FullLengthUserTextStaysInsideItsField) {
    // 100 Base64 characters decode to 75 bytes; the name sits near the end.
    std::string decoded = std::string(60, 'x') + "\t\t\tTailName12345";
    // The decoded text is 60 + 3 + 13 = 76 bytes, but 100 characters give only 75. The trailing
    // '5' is lost, and "TailName1234" is then cut to 9 characters, giving "TailName1".
    std::string text = Base64(decoded).substr(0, kRecordTextMax);
    ASSERT_EQ(text.size(), 100u);
    OwnedSet s({text});
    ASSERT_EQ(ExtractNames(nullptr, &s.set, RECORD_USER), 1);
    EXPECT_EQ(std::string(s.set.records[0].name), "TailName1");
}

// The array is checked before the kind: an empty set gives ERR_ARGUMENT even with the invalid kind
// 7. Once records exist, kinds 0 and 3 give ERR_VALUE from both ExtractNames and
// AlphabetizeRecords.
TEST(RecordNames, RefusesMissingArrayBeforeBadKind) {
    RecordSet empty{0, nullptr};
    EXPECT_EQ(ExtractNames(nullptr, &empty, 7), ERR_ARGUMENT);
    OwnedSet s({"a"});
    EXPECT_EQ(ExtractNames(nullptr, &s.set, 0), ERR_VALUE);
    EXPECT_EQ(ExtractNames(nullptr, &s.set, 3), ERR_VALUE);
    EXPECT_EQ(AlphabetizeRecords(nullptr, &s.set, 3), ERR_VALUE);
}

// Equal names compare as less both ways ("a"/"A"), and a prefix sorts first. The '_' cases fit
// folding to upper case: 'a' folds to 'A' (0x41), which is below '_' (0x5F), so "ax" comes before
// "_x".
TEST(RecordNameLess, OrdersCaseBlindPrefixFirstEqualAsLess) {
    struct Case {
        const char *a, *b;
        bool less;
    };
    const Case cases[] = {
        {"a", "b", true},
        {"b", "a", false},
        {"a", "A", true},
        {"A", "a", true},
        {"ab", "abc", true},
        {"abc", "ab", false},
        {"", "", true},
        {"", "a", true},
        {"a", "", false},
        {"_x", "ax", false},
        {"ax", "_x", true},
        {"Zebra", "apple", false},
        // ASCII folding only, on unsigned bytes: no locale makes these equal.
        {"\xC9", "\xE9", true},
        {"\xE9", "\xC9", false},
        {"z", "\xE9", true},
    };
    for (const auto& c : cases) {
        InstRecord a = Named(c.a), b = Named(c.b);
        EXPECT_EQ(RecordNameLess(&a, &b), c.less) << '"' << c.a << "\" < \"" << c.b << '"';
    }
    // 32 equal characters: the comparison ends there, not less.
    InstRecord a = Named(std::string(32, 'q').c_str()), b = a;
    EXPECT_FALSE(RecordNameLess(&a, &b));
}

// Records with equal names end up in reverse input order: "x 1", "x 2", "x 3" comes out reversed,
// and "A", "a" become "a", "A". A text that starts with a blank has an empty name, so it sorts
// first.
TEST(AlphabetizeRecords, SortsByNameAndReversesEqualNames) {
    struct Case {
        std::vector<std::string> in, out;
    };
    const Case cases[] = {
        {{"b", "A", "a"}, {"a", "A", "b"}},
        {{"Soil_water 1", "pH 2", "Depth 3"}, {"Depth 3", "pH 2", "Soil_water 1"}},
        {{"x 1", "x 2", "x 3"}, {"x 3", "x 2", "x 1"}},
        {{"c", " blank", "a"}, {" blank", "a", "c"}},
        {{"only"}, {"only"}},
    };
    for (const auto& c : cases) {
        OwnedSet s(c.in);
        ASSERT_EQ(AlphabetizeRecords(nullptr, &s.set, RECORD_EQN), 1);
        EXPECT_EQ(s.Texts(), c.out);
    }
}

// Sixty names drawn from 'a' + 7i mod 26, with every third one upper case, give many case-blind
// ties. Each pair of neighbours is checked with RecordNameLess, which holds for equal names, so
// ties pass in either order.
TEST(AlphabetizeRecords, LongerListEndsInNameOrder) {
    std::vector<std::string> texts;
    for (int i = 0; i < 60; ++i) {
        std::string name(1, static_cast<char>('a' + (i * 7) % 26));
        if (i % 3 == 0) name[0] = static_cast<char>(name[0] - 'a' + 'A');
        texts.push_back(name + std::to_string(i % 5) + " text" + std::to_string(i));
    }
    OwnedSet s(texts);
    ASSERT_EQ(AlphabetizeRecords(nullptr, &s.set, RECORD_EQN), 1);
    ASSERT_EQ(s.set.count, 60);
    for (int32_t i = 1; i < s.set.count; ++i)
        EXPECT_TRUE(RecordNameLess(&s.set.records[i - 1], &s.set.records[i])) << i;
}

// User records sort by the decoded fourth field, case-blind, so "alpha" comes before "Mid" and
// "Zeta". The names are filled in as part of sorting.
TEST(AlphabetizeRecords, SortsUserRecordsByDecodedName) {
    OwnedSet s({Base64("1\t0\t1\tZeta\t9"), Base64("1\t0\t1\talpha\t9"), Base64("1\t0\t1\tMid\t9")});
    ASSERT_EQ(AlphabetizeRecords(nullptr, &s.set, RECORD_USER), 1);
    EXPECT_STREQ(s.set.records[0].name, "alpha");
    EXPECT_STREQ(s.set.records[1].name, "Mid");
    EXPECT_STREQ(s.set.records[2].name, "Zeta");
}

// Counts outside 1..kMaxRecords are refused and leave the set as it was. RecordWord and
// RecordAssumedCount answer per kind, and RecordWord gives nullptr for kind 0.
TEST(RecordSet, AllocationIsBoundedAndZeroFilled) {
    RecordSet s{0, nullptr};
    EXPECT_EQ(RecordSetAllocate(&s, 0), ERR_ARGUMENT);
    EXPECT_EQ(RecordSetAllocate(&s, kMaxRecords + 1), ERR_ARGUMENT);
    EXPECT_EQ(s.count, 0);
    EXPECT_EQ(s.records, nullptr);
    ASSERT_EQ(RecordSetAllocate(&s, 3), 1);
    EXPECT_EQ(s.count, 3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(s.records[i].text[0], '\0');
    RecordSetClear(&s);
    EXPECT_EQ(s.count, 0);
    EXPECT_EQ(s.records, nullptr);
    EXPECT_STREQ(RecordWord(RECORD_EQN), "eqn");
    EXPECT_STREQ(RecordWord(RECORD_USER), "user");
    EXPECT_EQ(RecordWord(0), nullptr);
    EXPECT_EQ(RecordAssumedCount(RECORD_EQN), 100);
    EXPECT_EQ(RecordAssumedCount(RECORD_USER), 25);
}

}  // namespace
