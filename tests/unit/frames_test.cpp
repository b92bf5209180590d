// Frame advance: selection of frames and the names of their output files.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "driver/output_setup.h"
#include "exec_nodes.h"
#include "run/state.h"

using namespace exec_nodes;
namespace fs = std::filesystem;

namespace {

// Each test gets a fresh temporary directory for output files, and the directory is removed along
// with everything in it afterwards.
class Frames : public ExecTest {
protected:
    void SetUp() override {
        ExecTest::SetUp();
        // mkdtemp replaces the XXXXXX in place, so pattern then holds the name of the created
        // directory.
        char pattern[] = "/tmp/lumo_framesXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        // The base teardown runs first, then the directory and its files are deleted.
        ExecTest::TearDown();
        fs::remove_all(dir_);
    }

    // Advances n frames; the frames that were selected, in order.
    std::vector<int> advance(int n) {
        std::vector<int> selected;
        for (int k = 0; k < n; k++) {
            // A frame counts as selected when advance_frame raised frames_generated.
            int32_t before = run.frames_generated;
            Outcome o = capture([] {
                advance_frame();
                return 0.0;
            });
            // A status of -1 means the run did not end. Any other status stops the loop early, so
            // the list holds only the frames seen before the failure.
            EXPECT_EQ(o.status, -1) << o.console;
            if (o.status != -1) break;
            // curframe is rewritten from the counter on each advance.
            EXPECT_EQ(run.sym_curframe->value, run.frame_counter);
            if (run.frames_generated != before) selected.push_back(run.frame_counter);
        }
        return selected;
    }

    // The output file name made at the next frame for pattern (in dir_).
    std::string name_for(const std::string& pattern, int32_t frame) {
        run.output_pattern = dir_ + "/" + pattern;
        // The counter is set one below the wanted frame because advance_frame raises it before
        // naming the file.
        run.frame_counter = frame - 1;
        Outcome o = capture([] {
            advance_frame();
            return 0.0;
        });
        EXPECT_EQ(o.status, -1) << o.console;
        EXPECT_NE(run.output_file.get(), nullptr);
        EXPECT_TRUE(fs::exists(run.output_name)) << run.output_name;
        // dir_ and its slash are stripped, so callers compare a relative name.
        return run.output_name.substr(dir_.size() + 1);
    }

    std::string dir_;
};

TEST_F(Frames, DefaultsSelectEveryFrameFromOne) {
    EXPECT_EQ(advance(3), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(run.frames_generated, 3);
}

TEST_F(Frames, FirstLastAndStep) {
    run.sym_firstframe->value = 5;
    run.sym_lastframe->value = 9;
    run.sym_stepinc->value = 2;
    // Over counter values 1 to 12, first 5, last 9 and step 2 select 5, 7 and 9, while curframe
    // still follows the counter to 12.
    EXPECT_EQ(advance(12), (std::vector<int>{5, 7, 9}));
    EXPECT_EQ(run.frames_generated, 3);
    EXPECT_EQ(run.sym_curframe->value, 12.0);
}

TEST_F(Frames, SettingsTruncateAndNegativeStepSelectsLikeItsSize) {
    // 2.9 truncates to 2, and step -2 acts as 2, so 2, 4 and 6 are selected among frames 1 to 7.
    run.sym_firstframe->value = 2.9;
    run.sym_stepinc->value = -2;
    EXPECT_EQ(advance(7), (std::vector<int>{2, 4, 6}));
}

TEST_F(Frames, SettingsAreReadAtEveryFrame) {
    EXPECT_EQ(advance(2), (std::vector<int>{1, 2}));
    run.sym_stepinc->value = 3;  // frames 4, 7, ... counted from firstframe 1
    EXPECT_EQ(advance(5), (std::vector<int>{4, 7}));
}

TEST_F(Frames, NoOutputCountsButSelectsNothing) {
    // With output off, the counter still moves but no frame is generated and no file is made.
    run.options.write_output = false;
    run.output_pattern = dir_ + "/f###.inc";
    EXPECT_EQ(advance(3), std::vector<int>{});
    EXPECT_EQ(run.frames_generated, 0);
    EXPECT_EQ(run.frame_counter, 3);
    EXPECT_EQ(run.output_file.get(), nullptr);
    EXPECT_TRUE(fs::is_empty(dir_));
}

TEST_F(Frames, StepOfZeroIsReported) {
    // 0.5 truncates to a step of 0, which is reported as an error.
    run.sym_stepinc->value = 0.5;
    Outcome o = capture([] {
        advance_frame();
        return 0.0;
    });
    EXPECT_EQ(o.status, 1);
    EXPECT_TRUE(has_error(o, "stepinc value of 0 is invalid")) << o.console;
}

TEST_F(Frames, StepOfZeroOutsideTheRangeIsNotTested) {
    run.sym_stepinc->value = 0;
    // Three frames never reach firstframe 10, so the zero step is never used and no error is
    // raised.
    run.sym_firstframe->value = 10;
    EXPECT_EQ(advance(3), std::vector<int>{});
}

TEST_F(Frames, ScriptValueOfCurframeIsOverwritten) {
    advance(1);
    run.sym_curframe->value = 100;
    advance(1);
    EXPECT_EQ(run.sym_curframe->value, 2.0);
}

TEST_F(Frames, CounterWrapsAfterItsLargestValue) {
    // INT32_MAX plus one wraps to INT32_MIN, and curframe mirrors the wrapped value.
    run.frame_counter = INT32_MAX;
    run.options.write_output = false;
    advance(1);
    EXPECT_EQ(run.frame_counter, INT32_MIN);
    EXPECT_EQ(run.sym_curframe->value, -2147483648.0);
}

TEST_F(Frames, EmptyPatternCountsFramesWithoutFiles) {
    EXPECT_EQ(advance(2), (std::vector<int>{1, 2}));
    EXPECT_EQ(run.output_file.get(), nullptr);
    EXPECT_EQ(run.output_name, "");
}

TEST_F(Frames, FileNamesFromPatterns) {
    // A run of '#' pads the frame to the run's length, and '+' uses the next frame: for example, 9
    // under "+++" gives 010. A single '#' fills with the bare number, and the whole name is
    // upper-cased.
    EXPECT_EQ(name_for("FRAME###.INC", 7), "FRAME007.INC");
    EXPECT_EQ(name_for("a##b+++.inc", 9), "A09B010.INC");
    EXPECT_EQ(name_for("x#y#.inc", 3), "X3Y3.INC");
    EXPECT_EQ(name_for("f###.inc", 999), "F999.INC");
    EXPECT_EQ(name_for("n+.inc", 8), "N9.INC");
}

TEST_F(Frames, OnlyTheLastComponentIsUpperCased) {
    fs::create_directory(dir_ + "/out");
    // The directory part "out" keeps its case.
    EXPECT_EQ(name_for("out/f###.inc", 1), "out/F001.INC");
}

TEST_F(Frames, SubstitutedTextIsFilledToo) {
    scalar("pre", 12);
    run.subst_char = '!';
    // The text between the '!' characters is replaced by the value 12 of the symbol pre, then "##"
    // pads frame 4 to 04.
    EXPECT_EQ(name_for("s!pre!_##.inc", 4), "S12_04.INC");
}

TEST_F(Frames, PreviousFileIsClosedAndTheNameKept) {
    name_for("f###.inc", 1);
    std::fputs("one\n", run.output_file.get());
    // The next frame is 2, which lies below firstframe 5, so it is not selected, yet the open file
    // is still closed.
    run.frame_counter = 1;
    run.sym_firstframe->value = 5;  // frame 2 is not selected
    advance(1);
    EXPECT_EQ(run.output_file.get(), nullptr);
    EXPECT_EQ(run.output_name, dir_ + "/F001.INC");
    // Four bytes on disk show that the write reached the file when it was closed.
    EXPECT_EQ(fs::file_size(dir_ + "/F001.INC"), 4u);
}

TEST_F(Frames, FrameNumberTooLongForTheRun) {
    run.output_pattern = dir_ + "/FRAME###.INC";
    // The next frame, 1000, needs four digits where "###" gives three.
    run.frame_counter = 999;
    Outcome o = capture([] {
        advance_frame();
        return 0.0;
    });
    EXPECT_EQ(o.status, 1);
    EXPECT_TRUE(has_error(o, "'###' string in file name is not long enough for frame number")) << o.console;
}

TEST_F(Frames, NextFrameNumberTooLongForTheRun) {
    run.output_pattern = dir_ + "/f###+++.inc";
    // Frame 999 fits "###", but "+++" needs 1000.
    run.frame_counter = 998;
    Outcome o = capture([] {
        advance_frame();
        return 0.0;
    });
    EXPECT_EQ(o.status, 1);
    EXPECT_TRUE(has_error(o, "'+++' string in file name is not long enough for frame number")) << o.console;
}

TEST_F(Frames, OutputFileThatCannotBeCreated) {
    run.output_pattern = dir_ + "/missing/f#.inc";
    Outcome o = capture([] {
        advance_frame();
        return 0.0;
    });
    EXPECT_EQ(o.status, 1);
    // The reported name is the upper-cased one, inside the directory that does not exist.
    EXPECT_TRUE(has_error(o, "Unable to open output file: " + dir_ + "/missing/F1.INC")) << o.console;
}

TEST_F(Frames, LongNamesAreNotCut) {
    std::string pattern = std::string(150, 'l') + "####.inc";
    std::string name = name_for(pattern, 12);
    // A 150-character stem with four digits is kept whole.
    EXPECT_EQ(name, std::string(150, 'L') + "0012.INC");
}

}  // namespace
