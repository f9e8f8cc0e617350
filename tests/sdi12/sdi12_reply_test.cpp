// Reply parsing of the sensor link, as pure functions on reply bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>

#include "sdi12/vorn_sdi12.h"
#include "sdi12/vorn_sdi12_reply.h"

namespace {

// Names each parameterised case after its `name` field.
struct CaseName {
    // Templated on the parameter type, so one functor names the identification, type and
    // calibration tables alike; each `name` must be unique within its table and usable as a test
    // name.
    template <typename P>
    std::string operator()(const ::testing::TestParamInfo<P>& param) const {
        return param.param.name;
    }
};

// `reply` is a std::string, so a case can hold embedded NULs; an empty reply expects address 0 and
// version 0.
struct IdentCase {
    const char* name;
    std::string reply;
    char address;
    const char* identification;
    uint32_t version;
};

// gtest prints this in failure messages instead of the struct's raw bytes.
void PrintTo(const IdentCase& c, std::ostream* os) { *os << c.name; }

class IdentificationParse : public ::testing::TestWithParam<IdentCase> {};

TEST_P(IdentificationParse, FixedPositions) {
    const IdentCase& c = GetParam();
    // The length is passed with the data, so NulEndsReply and ShortReply exercise the parser's own
    // stop rules rather than a terminator.
    SDIIdentity id = SDIParseIdentification(c.reply.data(), c.reply.size());
    EXPECT_EQ(id.address, c.address);
    EXPECT_STREQ(id.identification, c.identification);
    EXPECT_EQ(id.version, c.version);
}

// The version is read as digits from reply position 17 onward: in "513VELQUOR QX-RB 045SN0042"
// position 17 starts "045", giving 45, and "1x3" stops at the x, giving 1.
INSTANTIATE_TEST_SUITE_P(
    Replies, IdentificationParse,
    ::testing::Values(IdentCase{"Standard", "013VELQUOR 8RA   123\r\n", '0', "VELQUOR 8RA   123", 123},
                      IdentCase{"FurtherText", "513VELQUOR QX-RB 045SN0042\r\n", '5', "VELQUOR QX-RB 045SN0042", 45},
                      // 19 characters: no room for the version digits
                      IdentCase{"ShortReply", "013VELQUOR 8RA   12", '0', "VELQUOR 8RA   12", 0},
                      IdentCase{"VersionCutAtNonDigit", "013VELQUOR 8RA   1x3\r\n", '0', "VELQUOR 8RA   1x3", 1},
                      IdentCase{"VersionNotDigits", "013VELQUOR 8RA   abc\r\n", '0', "VELQUOR 8RA   abc", 0},
                      IdentCase{"AddressOnly", "0\r\n", '0', "", 0}, IdentCase{"TwoCharacters", "0\r", '0', "", 0},
                      IdentCase{"Empty", "", 0, "", 0},
                      // 36 characters kept of a longer text
                      IdentCase{"LongTextCut", "013" + std::string(50, 'A') + "\r\n", '0',
                                "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA", 0},
                      // a NUL ends the reply: nothing behind it is read
                      IdentCase{"NulEndsReply", std::string("013VEL\0QUOR 8RA   123\r\n", 23), '0', "VEL", 0},
                      IdentCase{"LineFeedOnly", "013VELQUOR\nJUNK", '0', "VELQUOR", 0}),
    CaseName());

struct TypeCase {
    const char* name;
    std::string reply;
    // Unsigned, so the high codes 0x7F and 0xC8 compare without sign trouble.
    uint8_t type;
};

void PrintTo(const TypeCase& c, std::ostream* os) { *os << c.name; }

class TypeParse : public ::testing::TestWithParam<TypeCase> {};

TEST_P(TypeParse, CharacterBehindAddress) {
    const TypeCase& c = GetParam();
    // The type is the byte after the address, with one blank or tab skipped first.
    EXPECT_EQ(SDIParseType(c.reply.data(), c.reply.size()), c.type);
}

// Only one blank is skipped, so with "0  y" the byte reached is a blank and the result is 0; 0x7F
// and 0xC8 stay codes while 0x01 gives 0.
INSTANTIATE_TEST_SUITE_P(
    Replies, TypeParse,
    ::testing::Values(TypeCase{"Direct", "0y\r\n", 'y'}, TypeCase{"BlankSkipped", "0 y\r\n", 'y'},
                      TypeCase{"TabSkipped", "0\ty\r\n", 'y'},
                      TypeCase{"Brace", "0 {\r\n", '{'},  // unlisted codes stay codes
                      TypeCase{"Delete", "0\x7F\r\n", 0x7F}, TypeCase{"HighByte", "0\xC8\r\n", 0xC8},
                      // empty answers: never "type known"
                      TypeCase{"AddressAndLineEnd", "0\r\n", 0}, TypeCase{"BlankThenLineEnd", "0 \r\n", 0},
                      TypeCase{"TwoBlanks", "0  y\r\n", 0}, TypeCase{"ControlCharacter", "0\x01\r\n", 0},
                      TypeCase{"AddressOnly", "0", 0}, TypeCase{"Empty", "", 0}),
    CaseName());

struct CalibrationCase {
    const char* name;
    std::string reply;
    std::string text;
};

void PrintTo(const CalibrationCase& c, std::ostream* os) { *os << c.name; }

class CalibrationParse : public ::testing::TestWithParam<CalibrationCase> {};

TEST_P(CalibrationParse, TextBehindAddress) {
    const CalibrationCase& c = GetParam();
    // Prefilled with 'Z', so the parse must write the terminator itself; an empty result must
    // leave a NUL at out[0].
    char out[kSDICalibrationMax + 1];
    std::memset(out, 'Z', sizeof out);
    SDIParseCalibration(c.reply.data(), c.reply.size(), out);
    EXPECT_EQ(std::string(out), c.text);
}

// Text ends at the first CR or LF, so only "A" of "0 A\r\n0 B\r\n" is kept; "0  1.25" keeps its
// second blank.
INSTANTIATE_TEST_SUITE_P(
    Replies, CalibrationParse,
    ::testing::Values(
        CalibrationCase{"BlankSkipped", "0 1.25,0.0031,-4.5\r\n", "1.25,0.0031,-4.5"},
        CalibrationCase{"NoBlank", "01.25,7\r\n", "1.25,7"},
        CalibrationCase{"OnlyOneBlankSkipped", "0  1.25\r\n", " 1.25"}, CalibrationCase{"NoLineEnd", "0 1.25", "1.25"},
        // empty answers are stored empty, never as a stray line feed
        CalibrationCase{"AddressAndLineEnd", "0\r\n", ""}, CalibrationCase{"AddressAndLineFeed", "0\n", ""},
        CalibrationCase{"BlankThenLineEnd", "0 \r\n", ""}, CalibrationCase{"AddressOnly", "0", ""},
        CalibrationCase{"Empty", "", ""}, CalibrationCase{"TextAfterLineEndIgnored", "0 A\r\n0 B\r\n", "A"},
        CalibrationCase{"LongestReply", "0 " + std::string(125, 'c'), std::string(125, 'c')}),
    CaseName());

TEST(CalibrationParseBounds, KeepsAtMost128Characters) {
    // 300 characters go past the limit; the check compares with kSDICalibrationMax itself, and out
    // has room for exactly that plus the NUL.
    std::string reply = "0 " + std::string(300, 'k') + "\r\n";
    char out[kSDICalibrationMax + 1];
    SDIParseCalibration(reply.data(), reply.size(), out);
    EXPECT_EQ(std::strlen(out), kSDICalibrationMax);
}

// Model fields are matched with their trailing blanks: "8RA   " gives 'z', "QX-RB " gives '}' and
// "QX-RA " gives 0x7F.
TEST(TypeFromModel, ModelFieldsInOrder) {
    EXPECT_EQ(SDITypeFromIdentification("VELQUOR 8RA   123"), 'z');
    EXPECT_EQ(SDITypeFromIdentification("VELQUOR QX-RB 123"), '}');
    EXPECT_EQ(SDITypeFromIdentification("VELQUOR QX-RA 123"), 0x7F);
    // the field is matched with its blanks: a longer model is not it
    EXPECT_EQ(SDITypeFromIdentification("VELQUOR 8RAX  123"), 0);
    EXPECT_EQ(SDITypeFromIdentification("VELQUOR 8RA123"), 0);
    EXPECT_EQ(SDITypeFromIdentification(""), 0);
    EXPECT_EQ(SDITypeFromIdentification(nullptr), 0);
    // "8RA   " is looked for first
    EXPECT_EQ(SDITypeFromIdentification("QX-RA 8RA   "), 'z');
}

TEST(ReplyHolds, StopsAtLengthAndNul) {
    const char text[] = "0Code Good\r\n";
    EXPECT_TRUE(SDIReplyHolds(text, sizeof text - 1, "Code Good"));
    // A length of 6 cuts the text to "0Code ", so "Code Good" is not found.
    EXPECT_FALSE(SDIReplyHolds(text, 6, "Code Good"));
    // An empty or null search text never counts as found.
    EXPECT_FALSE(SDIReplyHolds("0OK", 3, ""));
    EXPECT_FALSE(SDIReplyHolds("0OK", 3, nullptr));
    const char withNul[] = "0\0OK\r\n";
    // The NUL at index 1 ends the reply before "OK".
    EXPECT_FALSE(SDIReplyHolds(withNul, sizeof withNul - 1, "OK"));
    EXPECT_TRUE(SDIReplyHolds("0OK", 3, "OK"));
}

// '!', CR, LF, tab and DEL are refused, as is null; blanks, '?' and the empty string may be sent.
TEST(TextSendable, RefusesWhatWouldEndTheCommand) {
    EXPECT_TRUE(SDITextSendable("1.25,0.0031,-4.5"));
    EXPECT_TRUE(SDITextSendable(""));
    EXPECT_TRUE(SDITextSendable("a b?c"));
    EXPECT_FALSE(SDITextSendable("1.25!0I!"));
    EXPECT_FALSE(SDITextSendable("!"));
    EXPECT_FALSE(SDITextSendable("1.25\r"));
    EXPECT_FALSE(SDITextSendable("1.25\n"));
    EXPECT_FALSE(SDITextSendable("\t"));
    EXPECT_FALSE(SDITextSendable("a\x7F"));
    EXPECT_FALSE(SDITextSendable(nullptr));
}

struct NameCase {
    uint8_t type;
    const char* name;
};

TEST(SensorName, EveryListedCodeAndTheRest) {
    // '|', '~' and 0x7F share one name; unlisted codes print their decimal value, so '{' reads as
    // type 123.
    const NameCase cases[] = {
        {'u', "V7 Drain Gauge"},
        {'v', "JP5 Sensor"},
        {'w', "JN5 Sensor"},
        {'x', "8RB Sensor"},
        {'y', "TWH-6 Sensor"},
        {'z', "8RA Sensor"},
        {'|', "SOLQ5-RA Sensor"},
        {'~', "SOLQ5-RA Sensor"},
        {0x7F, "SOLQ5-RA Sensor"},
        {'}', "QX-RB Sensor"},
        {'{', "Unknown Sensor (type 123)"},
        {0, "Unknown Sensor (type 0)"},
        {255, "Unknown Sensor (type 255)"},
    };
    for (const NameCase& c : cases) {
        char out[kSDINameSize];
        // The 'Q' fill checks that SDISensorName zeroes every byte after the name; the longest
        // name, "Unknown Sensor (type 255)", needs 26 bytes of out.
        std::memset(out, 'Q', sizeof out);
        SDISensorName(c.type, out);
        EXPECT_STREQ(out, c.name) << "type " << static_cast<int>(c.type);
        for (size_t i = std::strlen(c.name); i < sizeof out; ++i)
            ASSERT_EQ(out[i], 0) << "type " << static_cast<int>(c.type) << " at " << i;
    }
}

}  // namespace
