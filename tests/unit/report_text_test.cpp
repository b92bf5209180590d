// The texts of the reporting paths are kept whole and exact whatever their
// length, on both sides of the buffers they are put together in.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "run/report.h"
#include "source/source.h"
#include "run_capture.h"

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

class ReportText : public RunStateTest {};

TEST_F(ReportText, ReportsOfEveryLengthAreWrittenWhole) {
    const char text[] = "\t  x = 1;";
    SourceLine& line = *new_source_line(7, text, sizeof text - 1);
    for (size_t length : {0u, 200u, 214u, 215u, 216u, 245u, 246u, 256u, 700u}) {
        std::string message(length, 'm');
        if (length > 0) message.back() = 'E';
        Outcome quoted = capture([&] { report_line_error(&line, message); });
        EXPECT_EQ(quoted.console, "\n   7: x = 1;\n--> Error: " + message + "\n--> Error occurred on line 7\n") << length;
        Outcome plain = capture([&] { print_error(message); });
        EXPECT_EQ(plain.console, "--> Error: " + message + "\n") << length;
    }
    EXPECT_EQ(run.compile_error_count, 9);
}
