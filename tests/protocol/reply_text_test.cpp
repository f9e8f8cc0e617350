/*
 * Checks the bounded reply-text readers, each given a text as a begin/end pair: integers with an
 * inclusive range, reals, words and lines copied under a length cap, version numbers, and a NUL
 * that ends the text early. Exact copies each text into a heap buffer of exactly its size, so no
 * terminator follows end. A reader's null return means nothing was read.
 */
#include "protocol/reply_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace {

// Texts as they come from a port: an exact-size heap copy, no terminator.
struct Exact {
    // An empty string still gets a one-byte allocation, while size stays 0 so begin() equals
    // end().
    explicit Exact(const std::string& s) : buf(new char[s.size() ? s.size() : 1]), size(s.size()) {
        std::memcpy(buf.get(), s.data(), s.size());
    }
    const char* begin() const { return buf.get(); }
    const char* end() const { return buf.get() + size; }
    std::unique_ptr<char[]> buf;
    size_t size;
};

// Leading spaces and line ends are skipped, a '>' may follow the digits, and one sign is allowed.
// Any value outside lo..hi fails, whether 2147483648 against the INT32 bounds, 23 digits, or -1
// against 0..255.
TEST(ReplyText, IntegersWithRangeChecks) {
    struct Case {
        const char* text;
        int64_t lo, hi;
        bool read;
        int64_t value;
    };
    const Case cases[] = {
        {"42", INT32_MIN, INT32_MAX, true, 42},
        {" \r\n-17>", INT32_MIN, INT32_MAX, true, -17},
        {"+5", INT32_MIN, INT32_MAX, true, 5},
        {"2147483647", INT32_MIN, INT32_MAX, true, 2147483647},
        {"2147483648", INT32_MIN, INT32_MAX, false, 0},
        {"-2147483649", INT32_MIN, INT32_MAX, false, 0},
        {"99999999999999999999999", INT32_MIN, INT32_MAX, false, 0},
        {"-", INT32_MIN, INT32_MAX, false, 0},
        {"+-1", INT32_MIN, INT32_MAX, false, 0},
        {"x1", INT32_MIN, INT32_MAX, false, 0},
        {"", INT32_MIN, INT32_MAX, false, 0},
        {"-1", 0, 255, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Exact e(c.text);
        int64_t v = 0;
        const char* next = ReplyReadInt(e.begin(), e.end(), c.lo, c.hi, &v);
        EXPECT_EQ(next != nullptr, c.read);
        // v is checked only after a successful read, since a failed one makes no promise about it.
        if (c.read) EXPECT_EQ(v, c.value);
    }
}

TEST(ReplyText, RealsWords) {
    Exact a(" +46.73120\r>");
    double d = 0;
    ASSERT_NE(ReplyReadReal(a.begin(), a.end(), &d), nullptr);
    EXPECT_DOUBLE_EQ(d, 46.7312);
    Exact b("-12.5");
    ASSERT_NE(ReplyReadReal(b.begin(), b.end(), &d), nullptr);
    EXPECT_DOUBLE_EQ(d, -12.5);
    Exact c("\r>");
    EXPECT_EQ(ReplyReadReal(c.begin(), c.end(), &d), nullptr);

    Exact w("  LONGERTHAN8 rest");
    // The cap of 8 counts characters, so the buffer needs a ninth byte for the terminator.
    char word[9];
    // The leading spaces are skipped and the copy stops after 8 characters, dropping the rest of
    // the word; the return is the count copied.
    EXPECT_EQ(ReplyCopyWord(w.begin(), w.end(), word, 8, nullptr), 8u);
    EXPECT_STREQ(word, "LONGERTH");
    Exact cut("ab");
    EXPECT_EQ(ReplyCopyWord(cut.begin(), cut.end(), word, 8, nullptr), 2u);
    EXPECT_STREQ(word, "ab");
    char line[6];
    Exact l("hello world\r");
    // A cap of 5 stops the copy at "hello" long before the '\r', and line needs 6 bytes for the
    // terminator.
    EXPECT_EQ(ReplyCopyUntil(l.begin(), l.end(), '\r', line, 5), 5u);
    EXPECT_STREQ(line, "hello");
}

// The NUL at index 2 ends the text although end lies past it: the integer read is 12, not 1234,
// and ReplyFind never sees "34".
TEST(ReplyText, StopsAtAnEmbeddedNul) {
    const char text[] = {'1', '2', '\0', '3', '4'};
    int64_t v = 0;
    ASSERT_NE(ReplyReadInt(text, text + sizeof text, INT32_MIN, INT32_MAX, &v), nullptr);
    EXPECT_EQ(v, 12);
    EXPECT_EQ(ReplyFind(text, text + sizeof text, "34"), nullptr);
}

// The field count grows with each part read: 1 for the word, 2 with the major number, then one per
// minor digit, so "QR50 1.1" gives 3 and "OS4 2.02" gives 4. The version is major*100 plus the
// minor, with one digit taken as tenths, so "1.1" gives 110. "X 1. 5 6" gives 156, so spaces
// between the minor digits are passed over, and 21474836.00 is refused although 21474835.99 is
// accepted.
TEST(ReplyText, VersionNumbers) {
    struct Case {
        const char* text;
        int fields;
        int32_t version;
    };
    const Case cases[] = {
        {"OS4 2.02", 4, 202},    {"QR50 1.1", 3, 110}, {"X 12.34", 4, 1234},
        {"X 1", 2, 0},           {"X 1.", 2, 0},       {"X", 1, 0},
        {"X -1.00", 1, 0},       {"X 1. 5 6", 4, 156}, {"X 21474835.99", 4, 2147483599},
        {"X 21474836.00", 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Exact e(c.text);
        char word[8];
        int32_t v = 0;
        EXPECT_EQ(ReplyScanVersion(e.begin(), e.end(), word, 7, nullptr, &v), c.fields);
        if (c.fields >= 3) EXPECT_EQ(v, c.version);
    }
    // CopyBounded keeps at most size-1 characters plus a terminator, so "abcdef" becomes "abc" in
    // 4 bytes, and a null source leaves an empty string.
    char dst[4];
    CopyBounded(dst, sizeof dst, "abcdef");
    EXPECT_STREQ(dst, "abc");
    CopyBounded(dst, sizeof dst, nullptr);
    EXPECT_STREQ(dst, "");
}

}  // namespace
