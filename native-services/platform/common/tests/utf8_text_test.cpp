// The UTF-8 check on the forms that validators disagree on: NUL bytes anywhere, overlong forms,
// surrogates, code points beyond U+10FFFF, sequences cut short.
#include "common/utf8_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Utf8Case {
    const char *name;
    std::string bytes;
    bool valid;
};

const Utf8Case cases[] = {
    {"empty", "", true},
    {"ASCII", "abc", true},
    {"two, three and four bytes", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", true},
    {"NUL inside", std::string("a\0b", 3), true},
    {"NUL first and last", std::string("\0a\0", 3), true},
    {"NULs only", std::string("\0\0", 2), true},
    {"NUL after a multi-byte character", std::string("\xc3\xa9\0\xc3\xa9", 5), true},
    {"noncharacters U+FFFE, U+FFFF", "\xef\xbf\xbe\xef\xbf\xbf", true},
    {"U+10FFFF", "\xf4\x8f\xbf\xbf", true},
    {"overlong solidus", "\xc0\xaf", false},
    {"overlong NUL", "\xc0\x80", false},
    {"overlong three bytes", "\xe0\x80\xaf", false},
    {"high surrogate", "\xed\xa0\x80", false},
    {"low surrogate", "\xed\xbf\xbf", false},
    {"beyond U+10FFFF", "\xf4\x90\x80\x80", false},
    {"five-byte form", "\xf8\x88\x80\x80\x80", false},
    {"lone continuation byte", "\x80", false},
    {"cut short at the end", "ok\xe2\x82", false},
    {"cut short by a NUL", std::string("\xc3\0", 2), false},
    {"invalid after a NUL", std::string("a\0\xff", 3), false},
};

TEST(Utf8Text, AcceptsExactlyUtf8WithNulBytes) {
    for (const Utf8Case &c : cases) EXPECT_EQ(lv::is_utf8(c.bytes), c.valid) << c.name;
}

TEST(Utf8Text, PrefixEndsAtTheFirstInvalidByte) {
    EXPECT_EQ(lv::utf8_prefix_length("ab\xff\xc3\xa9", 5), 2u);
    EXPECT_EQ(lv::utf8_prefix_length("a\0\xc3\xa9\xed\xa0\x80", 7), 4u);
    EXPECT_EQ(lv::utf8_prefix_length("ok\xe2\x82", 4), 2u);
    EXPECT_EQ(lv::utf8_prefix_length("\xc3\xa9\0", 3), 3u);
    EXPECT_EQ(lv::utf8_prefix_length("", 0), 0u);
}

}  // namespace
