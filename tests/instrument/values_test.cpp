// Reply parsers of the value queries.
#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <string>

#include "instrument/vorn_values.h"

namespace {

// Each case feeds one reply to ParseValueText and checks the status, the prompt flag and the text
// left in the buffer; success here is 1.
TEST(ParseValueText, ReplyTable) {
    struct Case {
        const char* reply;
        int32_t capacity;
        StatusCode result;
        const char* value;
        bool prompt;
    };
    // Capacity caps the copied characters, so "12345" with capacity 3 leaves "123" and with 5 all
    // five. One CR and then one LF are skipped ahead of the text, so "\r\r\n" fails and "\r\n\n"
    // keeps its LF. A reply that is only the prompt sets the flag and leaves ">".
    const Case cases[] = {
        {"\r\n12345\r\n>", 15, 1, "12345", false},
        {"\r\n12345\r\n>", 3, 1, "123", false},
        {"\r\n12345\r\n>", 5, 1, "12345", false},
        {"\r\nOS4 text with blanks\r\n>", 64, 1, "OS4 text with blanks", false},
        {"12345\r\n>", 15, 1, "12345", false},                      // no leading CR
        {"\n12345\r\n>", 15, 1, "12345", false},                    // LF only
        {"\r\r\n12345\r\n>", 15, ERR_UNEXPECTED_REPLY, "", false},  // one CR skipped only
        {"\r\n\n12345\r\n>", 15, 1, "\n12345", false},              // one LF skipped only
        {"\r\nError\r\n>", 15, ERR_UNEXPECTED_REPLY, "", false},
        {"\r\nsome Error here\r\n>", 15, ERR_UNEXPECTED_REPLY, "", false},
        {"\r\n>", 15, ERR_UNEXPECTED_REPLY, ">", true},
        {">", 15, ERR_UNEXPECTED_REPLY, ">", true},
        {"\r\n\r\n>", 15, ERR_UNEXPECTED_REPLY, "", false},
        {"", 15, ERR_UNEXPECTED_REPLY, "", false},
        {"\r\nabc", 15, 1, "abc", false},  // ends at the terminator
        {"\r\nabc", 0, ERR_UNEXPECTED_REPLY, "", false},
    };
    for (const auto& c : cases) {
        char value[80];
        // The buffer gets no NUL, so STREQ can only match when the parser terminated what it
        // wrote.
        std::memset(value, 'Q', sizeof value);
        // Starting from the opposite of the expected flag proves the parser set it rather than
        // leaving it.
        bool prompt = !c.prompt;
        EXPECT_EQ(ParseValueText(c.reply, value, c.capacity, &prompt), c.result) << c.reply;
        EXPECT_EQ(prompt, c.prompt) << c.reply;
        // Error replies leave the buffer alone, as the next test shows, so it still holds the
        // unterminated fill and cannot be compared.
        if (!std::strstr(c.reply, "Error")) {
            EXPECT_STREQ(value, c.value) << c.reply;
        }
    }
}

TEST(ParseValueText, ErrorReplyLeavesValueUntouched) {
    char value[16] = "previous";
    // A null prompt pointer is accepted here.
    EXPECT_EQ(ParseValueText("\r\nError\r\n>", value, 15, nullptr), ERR_UNEXPECTED_REPLY);
    EXPECT_STREQ(value, "previous");
}

TEST(ParseValueLong, ReplyTable) {
    struct Case {
        const char* reply;
        bool ok;
        int32_t value;
    };
    // Blanks and tabs ahead of the digits are passed over, and reading stops at the first
    // non-digit, so "   7 units" gives 7. Values outside int32, such as 2147483648, fail instead
    // of wrapping.
    const Case cases[] = {
        {"\r\n12\r\n>", true, 12},
        {"\r\n-42\r\n>", true, -42},
        {"\r\n+7\r\n>", true, 7},
        {"\r\n   7 units\r\n>", true, 7},
        {"\r\n\t9\r\n>", true, 9},
        {"33", true, 33},       // no CR: from the start
        {"12\r\n>", false, 0},  // the number stands before the first CR
        {"\r\nabc\r\n>", false, 0},
        {"\r\n\r\n>", false, 0},  // blanks run on to the prompt
        {"\r\n-\r\n>", false, 0},
        {"\r\n2147483647\r\n>", true, INT32_MAX},
        {"\r\n-2147483648\r\n>", true, INT32_MIN},
        {"\r\n2147483648\r\n>", false, 0},  // beyond 32 bits: refused, not cut
        {"\r\n-2147483649\r\n>", false, 0},
        {"\r\n99999999999999999999999\r\n>", false, 0},
        {"", false, 0},
    };
    for (const auto& c : cases) {
        // The seed shows that a failed parse leaves the output untouched.
        int32_t v = -12345;
        EXPECT_EQ(ParseValueLong(c.reply, &v), c.ok) << c.reply;
        EXPECT_EQ(v, c.ok ? c.value : -12345) << c.reply;
    }
}

TEST(ParseLeadingInt32, SkipsBlanksAndLineEnds) {
    int32_t v = 0;
    // Unlike ParseValueLong, text before the first CR is read here, and CR, LF and blanks ahead of
    // the digits are passed over.
    EXPECT_TRUE(ParseLeadingInt32("85\r\n>", &v));
    EXPECT_EQ(v, 85);
    EXPECT_TRUE(ParseLeadingInt32("\r\n 85%\r\n>", &v));
    EXPECT_EQ(v, 85);
    v = 3;
    EXPECT_FALSE(ParseLeadingInt32("\r\nBattery\r\n>", &v));
    EXPECT_EQ(v, 3);
    EXPECT_FALSE(ParseLeadingInt32(nullptr, &v));
}

TEST(ParseValueLong, DecimalCommaLocaleChangesNothing) {
    // The window may run under a locale with other number conventions.
    const char* old = std::setlocale(LC_ALL, nullptr);
    // The name setlocale returns may be overwritten by the next call, so it is copied before the
    // locale changes.
    std::string saved = old ? old : "C";
    // C.UTF-8 is the fallback where the German locale is not installed.
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) std::setlocale(LC_ALL, "C.UTF-8");
    int32_t v = 0;
    EXPECT_TRUE(ParseValueLong("\r\n1234\r\n>", &v));
    EXPECT_EQ(v, 1234);
    // Restoring the locale keeps later tests in this process under the old one.
    std::setlocale(LC_ALL, saved.c_str());
}

TEST(HasControlChar, Table) {
    EXPECT_FALSE(HasControlChar("plain text 1.5 -x"));
    EXPECT_FALSE(HasControlChar(""));
    EXPECT_FALSE(HasControlChar("\xC3\xA9t\xC3\xA9"));  // bytes above DEL pass
    EXPECT_TRUE(HasControlChar("a\rset -sn 1"));
    EXPECT_TRUE(HasControlChar("a\nb"));
    EXPECT_TRUE(HasControlChar("tab\there"));
    // DEL counts as a control character, and so does the ESC that opens a terminal colour
    // sequence.
    EXPECT_TRUE(HasControlChar("\x7F"));
    EXPECT_TRUE(HasControlChar("\x1B[0m"));
}

}  // namespace
