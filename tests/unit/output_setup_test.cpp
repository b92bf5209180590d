// Output and batch file setup between compilation and execution.
#include <unistd.h>

#include <filesystem>

#include "driver/output_setup.h"
#include "exec_nodes.h"
#include "run/state.h"
#include "run/text.h"

using namespace exec_nodes;
namespace fs = std::filesystem;

namespace {

// Each test starts from run state prepared by ExecTest, with its own empty temporary folder for
// batch files and "orbit.lmo" as the command file, so setup_output_files always has a base name to
// derive.
class OutputSetup : public ExecTest {
protected:
    void SetUp() override {
        ExecTest::SetUp();
        // mkdtemp replaces the trailing XXXXXX in place, so the pattern must be a writable array.
        // Only after that call does it hold the folder's real path.
        char pattern[] = "/tmp/lumo_setupXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        run.command_file_name = "orbit.lmo";
    }
    void TearDown() override {
        ExecTest::TearDown();
        fs::remove_all(dir_);
    }

    // Captures everything setup_output_files prints, so a test can compare its error reports
    // exactly; an empty string means no message was printed.
    std::string setup() {
        testing::internal::CaptureStdout();
        setup_output_files();
        return testing::internal::GetCapturedStdout();
    }

    std::string dir_;
};

// Each row is a name as given, the name after the default extension is added, and the listing name
// made from that. Trailing blanks and tabs are trimmed first ("anim \t " gives "anim.lmo"). A dot
// counts as an extension only after the last '/', '\\' or ':' ("s.d/anim" still gets ".lmo",
// "anim.x.y" keeps its own). The listing name swaps whatever extension is there for ".LST". An
// empty name still gets both suffixes, and a lone blank is kept.
TEST(FileNames, DefaultExtensionAndListingName) {
    const struct {
        const char* given;
        const char* opened;
        const char* listing;
    } names[] = {
        {"anim", "anim.lmo", "anim.LST"},          {"anim \t ", "anim.lmo", "anim.LST"},
        {"anim.dat", "anim.dat", "anim.LST"},      {"anim.x.y", "anim.x.y", "anim.LST"},
        {"./anim", "./anim.lmo", "./anim.LST"},    {"../s/anim", "../s/anim.lmo", "../s/anim.LST"},
        {"..\\anim", "..\\anim.lmo", "..\\anim.LST"}, {"c:anim", "c:anim.lmo", "c:anim.LST"},
        {"s.d/anim", "s.d/anim.lmo", "s.d/anim.LST"}, {"", ".lmo", ".LST"},
        {" ", " .lmo", " .LST"},  // the first character is never removed
    };
    for (const auto& n : names) {
        std::string name = n.given;
        add_default_extension(name, "lmo");
        EXPECT_EQ(name, n.opened) << '"' << n.given << '"';
        EXPECT_EQ(make_listing_name(name), n.listing) << '"' << n.given << '"';
    }
}

// The base name drops the folder (after '\\', '/' or a drive colon) and everything from the first
// dot onward, so "orbit.x.lmo" gives "orbit". The state is reset before each row so that no base
// name carries over from the row before.
TEST_F(OutputSetup, BaseNameOfTheCommandFile) {
    const std::pair<const char*, const char*> names[] = {
        {"c:\\scenes\\orbit.lmo", "orbit"}, {"orbit.lmo", "orbit"},     {"scenes/v1.2/orbit.x.lmo", "orbit"},
        {"d:orbit.lmo", "orbit"},           {"..\\anim", "anim"},       {"noext", "noext"},
    };
    for (const auto& [file, base] : names) {
        // reset_run_state also clears command_file_name, so the name is set again after the reset.
        reset_run_state();
        run.command_file_name = file;
        EXPECT_EQ(setup(), "");
        EXPECT_EQ(run.command_base_name, base) << file;
    }
}

// A pattern from the statement with no extension gets ".INC" appended. The error count stays 0
// because the pattern has its hash marks.
TEST_F(OutputSetup, PatternFromTheStatementGetsTheDefaultExtension) {
    run.output_pattern = "f###";
    EXPECT_EQ(setup(), "");
    EXPECT_EQ(run.output_pattern, "f###.INC");
    EXPECT_EQ(run.error_count, 0);
}

// A name given as an option replaces the statement's pattern and keeps its own extension; ".INC"
// is not added.
TEST_F(OutputSetup, OptionReplacesThePatternAsWritten) {
    run.output_pattern = "f###";
    run.options.output_name = "g##.scn";
    EXPECT_EQ(setup(), "");
    EXPECT_EQ(run.output_pattern, "g##.scn");
}

// A pattern without hash marks is counted as one error, yet setup goes on: ".INC" is still
// appended, and the batch file is still created on disk.
TEST_F(OutputSetup, PatternWithoutHashIsAnError) {
    run.options.output_name = "frame";
    run.options.batch_name = dir_ + "/go";
    EXPECT_EQ(setup(), "--> Error: Output file name does not have `###' string in it.\n");
    EXPECT_EQ(run.error_count, 1);
    EXPECT_EQ(run.output_pattern, "frame.INC");
    EXPECT_NE(run.batch_file.get(), nullptr);  // the batch file is still made
    EXPECT_TRUE(fs::exists(dir_ + "/go.BAT"));
}

// The dot in the folder "out.d" is not taken as an extension, so ".INC" is still appended to
// "f##".
TEST_F(OutputSetup, DotInAFolderIsNotAnExtension) {
    run.output_pattern = "out.d/f##";
    setup();
    EXPECT_EQ(run.output_pattern, "out.d/f##.INC");
}

// ".BAT" is appended to the statement's batch name, and the file is opened at that path.
TEST_F(OutputSetup, BatchFileFromTheStatement) {
    run.batch_name = dir_ + "/render";
    EXPECT_EQ(setup(), "");
    EXPECT_EQ(run.batch_name, dir_ + "/render.BAT");
    ASSERT_NE(run.batch_file.get(), nullptr);
    EXPECT_TRUE(fs::exists(run.batch_name));
}

// The option's batch name replaces the statement's, with its own ".bat" kept. The statement's file
// is never created.
TEST_F(OutputSetup, BatchOptionReplacesTheStatement) {
    run.batch_name = dir_ + "/render";
    run.options.batch_name = dir_ + "/go.bat";
    EXPECT_EQ(setup(), "");
    EXPECT_EQ(run.batch_name, dir_ + "/go.bat");
    EXPECT_TRUE(fs::exists(dir_ + "/go.bat"));
    EXPECT_FALSE(fs::exists(dir_ + "/render.BAT"));
}

// The folder does not exist, so opening fails. The report quotes the name with ".BAT" already
// appended, one error is counted, and batch_file stays null.
TEST_F(OutputSetup, BatchFileThatCannotBeMade) {
    run.batch_name = dir_ + "/missing/go";
    EXPECT_EQ(setup(), "--> Error: Unable to open batch file: " + dir_ + "/missing/go.BAT\n");
    EXPECT_EQ(run.error_count, 1);
    EXPECT_EQ(run.batch_file.get(), nullptr);
}

// With output writing turned off, none of the steps run: no base name is set, the missing hash
// marks are not reported, and nothing is written to the folder.
TEST_F(OutputSetup, NoOutputOptionSkipsEverything) {
    run.options.write_output = false;
    run.options.output_name = "frame";
    run.batch_name = dir_ + "/render";
    EXPECT_EQ(setup(), "");
    EXPECT_EQ(run.error_count, 0);
    EXPECT_EQ(run.command_base_name, "");
    EXPECT_EQ(run.batch_file.get(), nullptr);
    EXPECT_TRUE(fs::is_empty(dir_));
}

// Resetting closes the open batch file and empties every name setup filled in, so a later run in
// the same process starts with none of them.
TEST_F(OutputSetup, ResetClosesTheBatchFileAndClearsNames) {
    run.batch_name = dir_ + "/render";
    run.output_pattern = "f#";
    setup();
    reset_run_state();
    EXPECT_EQ(run.batch_file.get(), nullptr);
    EXPECT_EQ(run.batch_name, "");
    EXPECT_EQ(run.output_pattern, "");
    EXPECT_EQ(run.command_base_name, "");
}

}  // namespace
