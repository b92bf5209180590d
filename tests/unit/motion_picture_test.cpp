// The picture of the motion (/G) and the end of the written frames (/E):
// sampling with bounded memory, the SVG's structure and size, a write that
// fails, and what a real browser draws from the SVG.
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "exec/exec.h"
#include "exec/preview.h"
#include "png_reader.h"
#include "run/state.h"
#include "run_capture.h"

namespace fs = std::filesystem;

namespace {

// Reads the whole file in binary mode, so the SVG's bytes and size are exact.
std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The search restarts one character past each match, so overlapping matches count: "aa" occurs
// twice in "aaa".
size_t count_of(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
    return n;
}

// A fresh folder with command files in it, where lumo runs in-process.
class Folder : public testing::Test {
protected:
    // mkdtemp creates a new, uniquely named folder; TearDown keeps it after a failure so its files
    // can be examined.
    void SetUp() override {
        char pattern[] = "/tmp/lumo-motion-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        if (!HasFailure()) fs::remove_all(dir_);
    }

    void write(const std::string& name, const std::string& text) { std::ofstream(dir_ / name) << text; }

    // Adds "lumo" as argv[0] and a terminating null; the argv pointers point into args, which
    // lives until the call returns. The working folder is switched for the run so relative file
    // names resolve there, then restored.
    Outcome run(std::vector<std::string> args) {
        args.insert(args.begin(), "lumo");
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        fs::path back = fs::current_path();
        fs::current_path(dir_);
        Outcome o = capture_run([&] { return static_cast<double>(run_lumo(static_cast<int>(args.size()), argv.data())); });
        fs::current_path(back);
        o.status = static_cast<int>(o.value);
        return o;
    }

    fs::path dir_;
};

// Three motions over frames: smooth, a sudden jump, and noise.
std::string three_motions(int frames) {
    // Three variables change every frame: swing smoothly, jump once halfway, noise at random. The
    // constant still and the table array are there for the picture to leave out.
    return "var lastframe = " + std::to_string(frames) +
           ";\n"
           "var swing; var jump; var noise; var still = 4; var table[3];\n"
           "while (curframe < lastframe) {\n"
           "    nextframe;\n"
           "    swing = 10 * sin(linearf(0, 0, 1, 720));\n"
           "    jump = curframe > lastframe / 2;\n"
           "    noise = random();\n"
           "}\n";
}

class MotionSampling : public RunStateTest {};

TEST_F(MotionSampling, MemoryStaysBoundedAndExtremesSurvive) {
    // flat never changes, so only x should get a series.
    Symbol* x = create_symbol("x");
    Symbol* flat = create_symbol("flat");
    flat->value = 7;
    run.options.picture_name = "m.svg";
    start_motion_picture();
    const int frames = 100000;
    for (int n = 1; n <= frames; n++) {
        run.frame_counter = n;
        // x cycles through n % 7, except on one frame where it jumps to 1e6, a spike the merged
        // buckets must not lose.
        x->value = n == 31337 ? 1e6 : n % 7;
        sample_frame_end();
        if (n == 1000 || n == frames) {
            MotionSummary s = motion_summary();
            ASSERT_EQ(s.series.size(), 1u);  // flat never changes
            EXPECT_LE(s.series[0].buckets.size(), MOTION_BUCKETS);
            EXPECT_GT(s.series[0].buckets.size(), MOTION_BUCKETS / 2);
            // Buckets merge as frames grow: their count stays between half of MOTION_BUCKETS and
            // MOTION_BUCKETS, while count times width still covers all n frames.
            EXPECT_GE(static_cast<int64_t>(s.series[0].buckets.size()) * s.bucket_width, n);
        }
    }
    MotionSummary s = motion_summary();
    EXPECT_EQ(s.frame_count, frames);
    EXPECT_EQ(s.first_frame, 1);
    const MotionSeries& series = s.series[0];
    EXPECT_EQ(series.name, "x");
    EXPECT_EQ(series.low, 0.0);
    EXPECT_EQ(series.high, 1e6);
    // Frames count from 1, so frame f lies in bucket (f - 1) / bucket_width.
    EXPECT_EQ(series.buckets[(31337 - 1) / s.bucket_width].high, 1e6);
    EXPECT_EQ(series.buckets.front().first, 1.0);
    // The first frame holds 1 % 7 = 1, and the last holds 100000 % 7.
    EXPECT_EQ(series.buckets.back().last, frames % 7);
}

TEST_F(MotionSampling, AFrameEndsOnceAndThePrologueIsNoFrame) {
    Symbol* x = create_symbol("x");
    run.options.picture_name = "m.svg";
    start_motion_picture();
    x->value = 5;
    // With frame_counter still 0, this sample is the prologue and counts as no frame.
    sample_frame_end();  // prologue
    run.frame_counter = 1;
    x->value = 1;
    sample_frame_end();  // epilog
    x->value = 2;
    // A second sample in frame 1 is ignored, so frame 1 keeps x = 1.
    sample_frame_end();  // stop: the frame has ended already
    run.frame_counter = 2;
    sample_frame_end();
    MotionSummary s = motion_summary();
    EXPECT_EQ(s.frame_count, 2);
    ASSERT_EQ(s.series.size(), 1u);
    EXPECT_EQ(s.series[0].buckets.size(), 2u);
    EXPECT_EQ(s.series[0].buckets[0].first, 1.0);
    EXPECT_EQ(s.series[0].buckets[1].first, 2.0);
}

TEST_F(MotionSampling, EndFrameCutsTheSelectionAndTheWindow) {
    run.sym_firstframe->value = 3;
    run.sym_stepinc->value = 2;
    run.options.end_frame = 8;
    std::vector<int> selected;
    for (run.frame_counter = 1; run.frame_counter <= 12; run.frame_counter++)
        if (frame_is_selected()) selected.push_back(run.frame_counter);
    // Starting at 3 with a step of 2 gives 3, 5, 7 and 9, but 9 is past end_frame 8.
    EXPECT_EQ(selected, (std::vector<int>{3, 5, 7}));

    run.options.picture_name = "m.svg";
    start_motion_picture();
    for (run.frame_counter = 1; run.frame_counter <= 12; run.frame_counter++) sample_frame_end();
    MotionSummary s = motion_summary();
    EXPECT_EQ(s.window_first, 3);
    EXPECT_EQ(s.window_last, 8);
    EXPECT_EQ(s.window_step, 2);
}

TEST_F(Folder, SvgHasAChartPerChangingVariableAndABoundedSize) {
    size_t sizes[2];
    int i = 0;
    for (int frames : {1000, 100000}) {
        write("m.lmo", three_motions(frames));
        // Run at 1000 and at 100000 frames to show the file size does not grow with the frame
        // count.
        Outcome o = run({"m", "/G", "/N"});
        ASSERT_EQ(o.status, 0) << o.console;
        std::string svg = read_text(dir_ / "m.svg");
        EXPECT_EQ(count_of(svg, "<g class=\"chart\""), 3u);
        for (const char* name : {"\"swing\"", "\"jump\"", "\"noise\""}) EXPECT_NE(svg.find(name), std::string::npos);
        EXPECT_EQ(svg.find("\"still\""), std::string::npos);
        std::regex points("points=\"([^\"]*)\"");
        size_t polylines = 0;
        for (std::sregex_iterator m(svg.begin(), svg.end(), points), end; m != end; ++m, polylines++)
            EXPECT_LE(count_of((*m)[1].str(), ","), 2 * MOTION_BUCKETS);
        EXPECT_EQ(polylines, 3u);
        sizes[i++] = svg.size();
    }
    // The 100000-frame SVG stays under 120000 bytes and under twice the 1000-frame size.
    EXPECT_LT(sizes[1], 120000u);
    EXPECT_LT(sizes[1], sizes[0] * 2);
}

TEST_F(Folder, AFailedWriteIsReported) {
    write("m.lmo", three_motions(3));
    for (const char* name : {"full.svg", "full.csv"}) {
        // Writes to /dev/full fail for lack of space, so writing both the SVG and the CSV fails;
        // each must end the run with status 1 and name the file.
        fs::create_symlink("/dev/full", dir_ / name);
        Outcome o = run({"m", std::string("/G=") + name});
        EXPECT_EQ(o.status, 1);
        EXPECT_TRUE(has_error(o, std::string("Unable to write file: ") + name)) << o.console;
    }
}

// The SVG as Chromium draws it: every chart shows its line across the frames
// and the written window shaded.
TEST_F(Folder, ABrowserDrawsEveryChart) {
    // Skipped when no headless browser is on the PATH.
    if (std::system("command -v chromium >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "needs chromium (Debian package chromium) to render the SVG";
    write("m.lmo", three_motions(120));
    Outcome o = run({"m", "/G", "/F20", "/E40"});
    ASSERT_EQ(o.status, 0) << o.console;
    std::string svg = read_text(dir_ / "m.svg");
    std::smatch size;
    ASSERT_TRUE(std::regex_search(svg, size, std::regex("width=\"(\\d+)\" height=\"(\\d+)\"")));
    // The screenshot window is set to the SVG's own size, at scale factor 1, so one SVG unit is
    // one pixel.
    int width = std::stoi(size[1]), height = std::stoi(size[2]);

    std::string command = "timeout 120 chromium --headless --no-sandbox --disable-gpu --hide-scrollbars "
                          "--force-device-scale-factor=1 --window-size=" +
                          std::to_string(width) + "," + std::to_string(height) + " --screenshot=" +
                          (dir_ / "shot.png").string() + " file://" + (dir_ / "m.svg").string() + " >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    png_reader::Image image = png_reader::read_png((dir_ / "shot.png").string());
    ASSERT_EQ(image.width, width);
    ASSERT_EQ(image.height, height);

    // Line pixels are strongly red, with red at least 40 above green and blue; window pixels are
    // bluish.
    auto is_line = [](const uint8_t* p) { return p[0] > p[1] + 40 && p[0] > p[2] + 40; };
    auto is_window = [](const uint8_t* p) { return p[2] > p[0] + 20 && p[2] > 200; };
    std::regex plot("<rect class=\"plot\" x=\"([\\d.]+)\" y=\"([\\d.]+)\" width=\"([\\d.]+)\" height=\"([\\d.]+)\"");
    int charts = 0;
    for (std::sregex_iterator m(svg.begin(), svg.end(), plot), end; m != end; ++m, charts++) {
        // Two pixels are trimmed from each side of the plot area so its border is not taken for
        // the line.
        int x0 = static_cast<int>(std::stod((*m)[1])) + 2, y0 = static_cast<int>(std::stod((*m)[2]));
        int x1 = x0 + static_cast<int>(std::stod((*m)[3])) - 4, y1 = y0 + static_cast<int>(std::stod((*m)[4]));
        int columns_with_line = 0, window_pixels = 0;
        for (int x = x0; x < x1; x++) {
            bool line = false;
            for (int y = y0; y < y1; y++) {
                line = line || is_line(image.at(x, y));
                window_pixels += is_window(image.at(x, y));
            }
            columns_with_line += line;
        }
        SCOPED_TRACE("chart " + std::to_string(charts));
        // The line must show in more than 90% of the plot's columns, and shading must cover more
        // than 20 full columns' worth of pixels.
        EXPECT_GT(columns_with_line, (x1 - x0) * 9 / 10);
        EXPECT_GT(window_pixels, (y1 - y0) * 20);
    }
    EXPECT_EQ(charts, 3);
    // Nothing of the line's colour outside the charts: the header.
    for (int y = 0; y < 50; y++)
        for (int x = 0; x < width; x++) ASSERT_FALSE(is_line(image.at(x, y))) << x << "," << y;
}

}  // namespace
