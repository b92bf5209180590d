// PRINT, BWRITE, OWRITE and FPRINTF: argument rules, destinations, and when
// the files are written at all.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "call_nodes.h"
#include "driver/output_setup.h"
#include "io/datafiles.h"
#include "run/state.h"

namespace {

using namespace call_nodes;
namespace fs = std::filesystem;

// Each test gets its own directory under the system temp directory, named after the process id,
// and it is removed in TearDown.
class Writing : public BuiltinTest {
protected:
    fs::path dir;

    void SetUp() override {
        BuiltinTest::SetUp();
        dir = fs::temp_directory_path() / ("lumo_writing_" + std::to_string(getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override {
        // The batch and output files are reset before the base teardown and before the directory
        // and the files in it are removed.
        for (File* f : {&run.batch_file, &run.output_file}) f->reset();
        BuiltinTest::TearDown();
        fs::remove_all(dir);
    }

    std::string path(const std::string& name) { return (dir / name).string(); }

    // Read in binary mode, so the bytes are compared exactly as they were written.
    std::string read_file(const std::string& name) {
        std::ifstream in(path(name), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    // The file is reset first so that what was written to it is read back.
    std::string close_and_read(File& file, const std::string& name) {
        file.reset();
        return read_file(name);
    }

};

TEST_F(Writing, PrintGoesToConsoleAndListing) {
    run.listing_file = std::fopen(path("t.LST").c_str(), "w");
    // PRINT returns 1, and the same text appears on the console and in the listing file.
    Outcome o = capture([] { return call_builtin(call(FN_PRINT, {string_literal("x=%g\n"), constant(2.5)})); });
    EXPECT_EQ(o.status, -1);
    EXPECT_EQ(o.value, 1.0);
    EXPECT_EQ(o.console, "x=2.5\n");
    EXPECT_EQ(close_and_read(run.listing_file, "t.LST"), "x=2.5\n");
}

TEST_F(Writing, PrintIsNotSubjectToFrameSelection) {
    // Output is off, and frame 7 comes before the first frame of 100, yet PRINT still prints.
    run.options.write_output = false;
    run.frame_counter = 7;
    run.sym_firstframe->value = 100;
    Outcome o = capture([] { return call_builtin(call(FN_PRINT, {string_literal("%g|"), constant(1)})); });
    EXPECT_EQ(o.console, "1|");
}

TEST_F(Writing, ExactlyTenValuesReachTheFormat) {
    // The format asks for eleven values but twelve follow it.
    ExprNode* print = call(FN_PRINT, {string_literal("%g %g %g %g %g %g %g %g %g %g %g")});
    // tail walks the argument chain, so each constant is linked after the format string, in order.
    ExprNode** tail = &print->args->next_arg;
    for (int i = 1; i <= 12; i++) {
        *tail = constant(i);
        tail = &(*tail)->next_arg;
    }
    // Only the first ten values are passed; the eleventh %g prints 0.
    EXPECT_EQ(capture([&] { return call_builtin(print); }).console, "1 2 3 4 5 6 7 8 9 10 0");
    // A value that is not given prints as 0 as well.
    Outcome o = capture([] { return call_builtin(call(FN_PRINT, {string_literal("%g %g"), constant(1)})); });
    EXPECT_EQ(o.console, "1 0");
    // A string among the values counts as 0.
    o = capture([] {
        return call_builtin(call(FN_PRINT, {string_literal("%g %g"), string_literal("s"), constant(3)}));
    });
    EXPECT_EQ(o.console, "0 3");
}

// PRINT needs a format string as its first argument. FPRINTF (FN_WRITE) needs a file number and
// then a format.
TEST_F(Writing, ArgumentChecks) {
    expect_error(call(FN_PRINT, {}), "Function has too few arguments");
    expect_error(call(FN_PRINT, {constant(5)}), "Invalid arguments to function");
    expect_error(call(FN_WRITE, {constant(3)}), "Function has too few arguments");
    // A file number is never taken for one of the other destinations.
    expect_error(call(FN_WRITE, {constant(-1), string_literal("x")}), "Invalid file number");
    // Numbers -5, 65537, 0 and 30 are all refused as file numbers, and so is -1, which is never
    // taken for another destination. Number 4 passes that check but names no open file.
    expect_error(call(FN_WRITE, {constant(-5), string_literal("x")}), "Invalid file number");
    expect_error(call(FN_WRITE, {constant(65537), string_literal("x")}), "Invalid file number");
    expect_error(call(FN_WRITE, {constant(1), constant(2)}), "Invalid arguments to function");
    expect_error(call(FN_WRITE, {constant(0), string_literal("x")}), "Invalid file number");
    expect_error(call(FN_WRITE, {constant(30), string_literal("x")}), "Invalid file number");
    expect_error(call(FN_WRITE, {constant(4), string_literal("x")}), "Attempt to write to an unopened file");
}

// OPEN gives the input file number 1 and CREATE gives the output file number 2. Only the file made
// by CREATE can be written; the text is in the file once it is closed.
TEST_F(Writing, FprintfToCreatedFilesOnly) {
    std::ofstream(path("in.dat")) << "1\n";
    EXPECT_EQ(value_of(call(FN_OPEN, {string_literal(path("in.dat").c_str())})), 1.0);
    EXPECT_EQ(value_of(call(FN_CREATE, {string_literal(path("out.dat").c_str())})), 2.0);
    EXPECT_EQ(value_of(call(FN_WRITE, {constant(2), string_literal("%g,%g\n"), constant(1.5), constant(-2)})), 1.0);
    value_of(call_of(FN_CLOSE, {2}));
    EXPECT_EQ(read_file("out.dat"), "1.5,-2\n");
    expect_error(call(FN_WRITE, {constant(1), string_literal("x")}), "Attempt to write to file opened with OPEN");
}

// BWRITE without a batch file is an error. With one, it writes at frame 0, skips frame 2 when the
// first frame is 3, and writes again in the epilog.
TEST_F(Writing, BatchFile) {
    expect_error(call(FN_BWRITE, {string_literal("go\n")}), "BWRITE statement but no batch file.");
    run.batch_file = std::fopen(path("t.BAT").c_str(), "w");
    value_of(call(FN_BWRITE, {string_literal("render %g\n"), constant(1)}));  // before the first frame
    run.frame_counter = 2;
    run.sym_firstframe->value = 3;
    value_of(call(FN_BWRITE, {string_literal("skipped\n")}));
    run.in_epilog = true;
    value_of(call(FN_BWRITE, {string_literal("after\n")}));
    EXPECT_EQ(close_and_read(run.batch_file, "t.BAT"), "render 1\nafter\n");
}

// With output off, BWRITE returns 1 with no batch file at all, both during the frames and in the
// epilog.
TEST_F(Writing, BatchWritingIsSilentWithoutOutput) {
    run.options.write_output = false;
    EXPECT_EQ(value_of(call(FN_BWRITE, {string_literal("go\n")})), 1.0);
    run.in_epilog = true;
    EXPECT_EQ(value_of(call(FN_BWRITE, {string_literal("go\n")})), 1.0);
}

// Frame 0 demands an output file. Frame 2, before the first frame 3, is skipped without that
// check. Frame 3 demands the file again, writes once it is opened, and OWRITE in the epilog is
// refused.
TEST_F(Writing, OutputFileByRunPosition) {
    expect_error(call(FN_OWRITE, {string_literal("x\n")}), "OWRITE statement but no output file.");
    // A frame that is not generated: nothing written, nothing checked.
    run.frame_counter = 2;
    run.sym_firstframe->value = 3;
    EXPECT_EQ(value_of(call(FN_OWRITE, {string_literal("x\n")})), 1.0);
    run.frame_counter = 3;
    expect_error(call(FN_OWRITE, {string_literal("x\n")}), "OWRITE statement but no output file.");
    run.output_file = std::fopen(path("F003.INC").c_str(), "w");
    value_of(call(FN_OWRITE, {string_literal("sphere %g\n"), constant(3)}));
    EXPECT_EQ(close_and_read(run.output_file, "F003.INC"), "sphere 3\n");
    run.in_epilog = true;
    expect_error(call(FN_OWRITE, {string_literal("x\n")}), "OWRITE statement executed after EPILOG");
}

// With the first frame at 3, frames 0 and 3 are written and frames 1 and 2 are skipped. A bad file
// number at a skipped frame raises no error, and epilog writes go through.
TEST_F(Writing, DataFileWritesFollowFrameSelection) {
    value_of(call(FN_CREATE, {string_literal(path("out.dat").c_str())}));
    run.sym_firstframe->value = 3;
    for (int32_t frame : {0, 1, 2, 3}) {
        run.frame_counter = frame;
        value_of(call(FN_WRITE, {constant(1), string_literal("%g\n"), constant(frame)}));
    }
    // Not generated: no check either.
    run.frame_counter = 1;
    value_of(call(FN_WRITE, {constant(30), string_literal("x")}));
    run.in_epilog = true;
    value_of(call(FN_WRITE, {constant(1), string_literal("end\n")}));
    value_of(call_of(FN_CLOSE, {1}));
    EXPECT_EQ(read_file("out.dat"), "0\n3\nend\n");
}

}  // namespace
