// The program's own printf-style formatter: every conversion is checked and
// handed exactly one argument of the right type.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "run/format.h"
#include "run_capture.h"

namespace {

// Table-driven tests of format_values, which takes a printf-style format, an array of doubles and
// a count, and returns the text with the values used in order. Each FormatCase pairs a format and
// its values with the exact text expected. Integer conversions truncate toward zero and clamp to
// the 64-bit range, and %c keeps only the low byte. Conversions without a meaning are copied as
// they stand and take no value, and a "*" takes the next value. Missing values read as zero, and a
// width too large to measure ends the run with an error.
struct FormatCase {
    const char* format;
    std::vector<double> values;
    std::string expected;
};

// Some rows need the 64-bit range: 1e30 under %d clamps to 9223372036854775807 rather than
// wrapping, and -1 under %x prints sixteen f digits. Under %c, 321 minus 256 leaves 65, which is
// 'A'.
TEST(FormatValues, Conversions) {
    const FormatCase cases[] = {
        {"%g", {2.5}, "2.5"},
        {"%g", {1e-5}, "1e-05"},
        {"%G", {1e20}, "1E+20"},
        {"%e", {1234.5}, "1.234500e+03"},
        {"%E", {-0.5}, "-5.000000E-01"},
        {"%f", {1.0 / 3.0}, "0.333333"},
        {"%F", {2.0}, "2.000000"},
        {"%10.3lG", {3.14159}, "      3.14"},
        {"%18.10lG", {1.0 / 3.0}, "      0.3333333333"},
        {"%-8.2f|", {3.14159}, "3.14    |"},
        {"%+05.1f", {2.25}, "+02.2"},
        {"% .1f", {2.0}, " 2.0"},
        {"%#.0f", {3.0}, "3."},
        {"%6.2lG", {2.5}, "   2.5"},
        {"%Lf", {1.5}, "1.500000"},
        {"%a", {1.0}, "0x1p+0"},
        {"%d", {3.7}, "3"},
        {"%d", {-3.7}, "-3"},
        {"%i", {42.0}, "42"},
        {"%5d|", {7.0}, "    7|"},
        {"%-5d|", {7.0}, "7    |"},
        {"%05d", {-7.0}, "-0007"},
        {"%+d", {7.0}, "+7"},
        {"%ld", {123456789012.0}, "123456789012"},
        {"%d", {1e30}, "9223372036854775807"},
        {"%u", {3.9}, "3"},
        {"%x", {255.0}, "ff"},
        {"%X", {255.0}, "FF"},
        {"%#x", {255.0}, "0xff"},
        {"%o", {8.0}, "10"},
        {"%x", {-1.0}, "ffffffffffffffff"},
        {"%c", {65.0}, "A"},
        {"%c", {65.0 + 256.0}, "A"},
        {"%3c|", {66.0}, "  B|"},
        {"100%%", {}, "100%"},
        {"%g%%", {50.0}, "50%"},
        {"a%", {}, "a%"},
        {"%5", {1.0}, "%5"},
    };
    // The format is streamed on failure so the failing row can be identified in a single loop.
    for (const FormatCase& c : cases)
        EXPECT_EQ(format_values(c.format, c.values.data(), static_cast<int>(c.values.size())), c.expected)
            << "format " << c.format;
}

// In "%s %g" the %g prints 1, the first value, which shows that %s used none. A width before %%
// also stops it being an escape.
TEST(FormatValues, ConversionsWithoutMeaningAreWrittenAsTheyStandAndTakeNoValue) {
    const double values[] = {1.0, 2.0};
    EXPECT_EQ(format_values("%s %g", values, 2), "%s 1");
    EXPECT_EQ(format_values("%-10s|%n|%p|%g", values, 2), "%-10s|%n|%p|1");
    EXPECT_EQ(format_values("%*s %g", values, 2), "%*s 1");
    EXPECT_EQ(format_values("%k%5.2q %g", values, 2), "%k%5.2q 1");
    EXPECT_EQ(format_values("%5%", values, 2), "%5%");
}

TEST(FormatValues, StarTakesTheNextValueAsWidthOrPrecision) {
    // The values are taken in order: 6, 2 and 3.14159 give "  3.14"; -6 and 3.14159 give "3.14  ";
    // 4 and 2 give "   2"; -1 and 2.5 give "2.5".
    const double values[] = {6.0, 2.0, 3.14159, -6.0, 3.14159, 4.0, 2.0, -1.0, 2.5};
    // A negative width left-justifies; a negative precision is none.
    EXPECT_EQ(format_values("%*.*f|%*.2f|%*d|%.*g", values, 9), "  3.14|3.14  |   2|2.5");
    const double zero_width[] = {0.0, 5.0};
    // A zero width adds no padding.
    EXPECT_EQ(format_values("%*g", zero_width, 2), "5");
    const double truncated[] = {4.9, 1.0};
    // The width 4.9 truncates to 4, so 1 becomes "   1".
    EXPECT_EQ(format_values("%*g|", truncated, 2), "   1|");
}

TEST(FormatValues, ValuesBeyondThoseGivenAreZero) {
    const double values[] = {1.0};
    // Only one value is given, so the second %g and the %d both read zero.
    EXPECT_EQ(format_values("%g %g %d", values, 1), "1 0 0");
    // A null array with count 0 is accepted and reads as zero.
    EXPECT_EQ(format_values("%g", nullptr, 0), "0");
    const double more[] = {1.0, 2.0, 3.0};
    EXPECT_EQ(format_values("%g", more, 3), "1");
}

TEST(FormatValues, WideFieldsAreHonouredInFull) {
    const double value[] = {1.5};
    // A width of 300 plus the trailing '|' gives 301 characters.
    std::string wide = format_values("%300f|", value, 1);
    EXPECT_EQ(wide.size(), 301u);
    EXPECT_EQ(wide.substr(wide.size() - 9), "1.500000|");
    std::string precise = format_values("%.400f", value, 1);
    // "1." followed by 400 digits gives 402 characters.
    EXPECT_EQ(precise.size(), 402u);
    EXPECT_EQ(precise.substr(0, 5), "1.500");
    // Beyond 100000 nothing is cut: not the width, the precision or a "*" value.
    EXPECT_EQ(format_values("%150000g|", value, 1), std::string(149997, ' ') + "1.5|");
    EXPECT_EQ(format_values("%-150000d|", value, 1), "1" + std::string(149999, ' ') + "|");
    EXPECT_EQ(format_values("%.120000f", value, 1), "1.5" + std::string(119999, '0'));
    const double star[] = {-200000.0, 7.0};
    // A width of -200000 left-justifies, giving "7" and then 199999 spaces.
    EXPECT_EQ(format_values("%*d|", star, 2), "7" + std::string(199999, ' ') + "|");
}

// A width or precision whose text could not be measured in an int is a clean
// error, whether written in the format or given by a "*" value.
TEST(FormatValues, WidthsBeyondAnyTextEndTheRun) {
    const FormatCase cases[] = {
        {"%99999999999999g", {1.5}, ""},
        {"%.2147483647f", {1.5}, ""},
        {"%2147483647d", {1.5}, ""},
        {"%*g", {1e12, 1.0}, ""},
    };
    for (const FormatCase& c : cases) {
        // capture_run catches the end of the run, so the status and console can be checked.
        Outcome o = capture_run([&] { format_values(c.format, c.values.data(), static_cast<int>(c.values.size())); });
        EXPECT_EQ(o.status, 1) << c.format;
        EXPECT_TRUE(has_error(o, "Format width or precision is too large")) << c.format << o.console;
    }
    const double nan_star[] = {std::nan(""), 2.0};
    // A NaN from "*" gives no width, so 2 prints unpadded.
    EXPECT_EQ(format_values("%*d|", nan_star, 2), "2|");
    const double negative_precision[] = {-1e300, 1.25};
    // A huge negative "*" precision counts as no precision, so the default of six digits applies.
    EXPECT_EQ(format_values("%.*f", negative_precision, 2), "1.250000");
    // Conversions written out as they stand take no width.
    const double value[] = {1.5};
    EXPECT_EQ(format_values("%99999999999999s", value, 1), "%99999999999999s");
}

TEST(FormatValues, CharacterZeroIsWritten) {
    const double value[] = {0.0};
    // The expected text is built with an explicit length of 3 because the literal holds a NUL byte
    // that would otherwise end it.
    EXPECT_EQ(format_values("a%cb", value, 1), std::string("a\0b", 3));
}

}  // namespace
