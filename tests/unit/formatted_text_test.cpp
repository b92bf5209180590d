// The message formatter of the reporting paths: a text is kept whole and
// exact whatever its length, on both sides of the object's own buffer.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "run/report.h"

TEST(FormattedText, KeepsEveryLengthWhole) {
    for (size_t length : {0u, 1u, 158u, 159u, 160u, 161u, 4000u}) {
        std::string text(length, 'x');
        if (length > 0) text.back() = 'E';  // the last character survives
        EXPECT_EQ(std::string_view(FormattedText("%s", text.c_str())), text) << length;
        EXPECT_EQ(std::string_view(FormattedText("%s", text.c_str())), strprintf("%s", text.c_str())) << length;
    }
}

TEST(FormattedText, KeepsANulCharacter) {
    // A NUL byte in a command file is quoted as it is in the report.
    const char expected_text[] = "Invalid character in program: \0 (0x00)";
    std::string_view expected(expected_text, sizeof expected_text - 1);
    EXPECT_EQ(std::string_view(FormattedText("Invalid character in program: %c (0x%02X)", 0, 0u)), expected);
    std::string long_name(300, 'n');
    std::string long_expected("a\0", 2);
    long_expected += long_name;
    EXPECT_EQ(std::string_view(FormattedText("a%c%s", 0, long_name.c_str())), long_expected);
}
