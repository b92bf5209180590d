// Text substitution: variable values, frame numbers and file names in texts.
#include <cfenv>

#include "driver/output_setup.h"
#include "expr/substitute.h"
#include "exec_nodes.h"
#include "run/report.h"
#include "run/state.h"

using namespace exec_nodes;

namespace {

class Substitute : public ExecTest {
protected:
    void SetUp() override {
        ExecTest::SetUp();
        // The tests write fields between '!' characters; DefaultCharacterIsTheBackquote puts the
        // default character back for its own case.
        run.subst_char = '!';
    }

    // Runs substitute_text with the console captured; the lambda returns a number only so that
    // capture_run takes its value branch. A status of -1 means no error ended the run, and the
    // console is printed when that fails.
    std::string expand(const std::string& text) {
        std::string result;
        Outcome o = capture([&] {
            result = substitute_text(text.c_str());
            return 0.0;
        });
        EXPECT_EQ(o.status, -1) << text << "\n" << o.console;
        return result;
    }

    // An error ends the run with status 1 and prints "--> Error: " and the message, which
    // has_error looks for in the captured console.
    void expect_error(const std::string& text, const std::string& message) {
        Outcome o = capture([&] {
            substitute_text(text.c_str());
            return 0.0;
        });
        EXPECT_EQ(o.status, 1) << text;
        EXPECT_TRUE(has_error(o, message)) << text << "\n" << o.console;
    }
};

TEST_F(Substitute, TextWithoutFieldsIsCopied) {
    EXPECT_EQ(expand(""), "");
    EXPECT_EQ(expand("plain `text` (1) #2 +3\n"), "plain `text` (1) #2 +3\n");
}

TEST_F(Substitute, VariableWithDefaultAndExplicitFormats) {
    scalar("x", 2.5);
    EXPECT_EQ(expand("x=!x!"), "x=2.5");
    EXPECT_EQ(expand("x=!(6.2)x!"), "x=   2.5");
    EXPECT_EQ(expand("x=!(6.2f)x!;"), "x=  2.50;");
    EXPECT_EQ(expand("!(-12.4e)x!|"), "2.5000e+00  |");
    EXPECT_EQ(expand("[!(8.)x!]"), "[       2]");  // %8.lG: precision 0
    EXPECT_EQ(expand("!x!!x!"), "2.52.5");
}

TEST_F(Substitute, DefaultFormatKeepsOnlyTheNumber) {
    scalar("a", 12.5);
    scalar("b", 100);
    scalar("c", 1.0 / 3);
    scalar("d", 1e20);
    scalar("e", -0.000012345);
    EXPECT_EQ(expand("!a! !b! !c! !d! !e!"), "12.5 100 0.3333333333 1E+20 -1.2345E-05");
}

TEST_F(Substitute, VariableNamesKeepTheirCase) {
    scalar("Speed", 3);
    EXPECT_EQ(expand("!Speed!"), "3");
    expect_error("!SPEED!", "Unrecognized substitution name: SPEED");
}

TEST_F(Substitute, FileNamesInAnyCase) {
    run.command_base_name = "orbit";
    run.output_name = "F007.INC";
    run.batch_name = "render.BAT";
    EXPECT_EQ(expand("!file! !File! !FILE!"), "orbit orbit orbit");
    EXPECT_EQ(expand("!ofile!,!BFile!"), "F007.INC,render.BAT");
}

TEST_F(Substitute, FileNamesNotYetSetAreEmpty) { EXPECT_EQ(expand("[!FILE!][!OFILE!][!BFILE!]"), "[][][]"); }

TEST_F(Substitute, FrameNumbers) {
    // With the frame counter at 0, "##" gives the frame number padded to two digits and "+" gives
    // the next frame, 1.
    EXPECT_EQ(expand("!##!,!+!"), "00,1");
    run.frame_counter = 7;
    // With the counter at 7, a field of n '#' or '+' characters is padded with zeros to n digits:
    // "###" gives 007, "+++" gives 008. "#x", which is no variable, gives two digits, 07.
    EXPECT_EQ(expand("!###!,!+++!,!#!,!#x!"), "007,008,7,07");
}

TEST_F(Substitute, FrameNumberTooLong) {
    run.frame_counter = 12;
    // Frame 12 needs two digits but the field has room for one.
    expect_error("f!#!", "`###' string too small for frame number");
}

TEST_F(Substitute, NextFrameNumberTooLong) {
    // The next frame is 10, two digits, and a single '+' leaves room for one.
    run.frame_counter = 9;
    expect_error("f!+!", "`+++' string too small for frame number");
}

TEST_F(Substitute, VariablesComeBeforeFrameNumbers) {
    // A variable named "#x" is found first and its value is used; "#y" is no variable and falls
    // through to the frame number, 03.
    scalar("#x", 42);
    run.frame_counter = 3;
    EXPECT_EQ(expand("!#x! !#y!"), "42 03");
}

TEST_F(Substitute, UnterminatedField) {
    scalar("x", 1);
    expect_error("a!x", "Substitution string not terminated");
}

TEST_F(Substitute, UnterminatedFormat) {
    scalar("x", 1);
    expect_error("a!(6.2x", "Substitution string not terminated");
}

// Two delimiters in a row make a field with an empty name, reported with nothing after the colon.
TEST_F(Substitute, EmptyName) { expect_error("a!!b", "Unrecognized substitution name: "); }

TEST_F(Substitute, UnknownName) { expect_error("!nosuch!", "Unrecognized substitution name: nosuch"); }

TEST_F(Substitute, DefaultCharacterIsTheBackquote) {
    run.subst_char = DEFAULT_SUBST_CHAR;
    scalar("x", 4);
    EXPECT_EQ(expand("x=`x`!"), "x=4!");
}

// 1e300 printed with "%40.20f" takes more than 300 characters, so 100 such fields make a result
// far longer than the text that held them. The sizes are compared first so that a cut result fails
// with a short message.
TEST_F(Substitute, LongTextsAndValuesAreNotCut) {
    scalar("big", 1e300);
    std::string text, expected;
    for (int i = 0; i < 100; i++) {
        text += "value !(40.20f)big! and ";
        expected += "value " + strprintf("%40.20f", 1e300) + " and ";
    }
    std::string result = expand(text);
    EXPECT_EQ(result.size(), expected.size());
    EXPECT_TRUE(result == expected);
}

TEST_F(Substitute, FaultIsReportedBeforeAValueIsFormatted) {
    scalar("x", 1);
    // The volatile operands keep the multiplication at run time, so it really overflows and raises
    // the floating-point overflow flag before substitution starts.
    volatile double big = 1e300;
    volatile double product = big * big;
    (void)product;
    expect_error("!x!", "Floating point error: overflow");
}

}  // namespace
