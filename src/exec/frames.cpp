// Frame advance: the frame counter, the selection rule and the per-frame
// output file, which is opened and closed here.
#include <algorithm>
#include <cstdio>

#include "exec/exec.h"
#include "exec/preview.h"
#include "expr/substitute.h"
#include "expr/symbols.h"
#include "run/convert.h"
#include "run/report.h"
#include "run/state.h"
#include "run/text.h"

namespace {

// Fills every run of "#" with the frame number and every run of "+" with the
// next one, right-aligned and padded with zeros.
void fill_frame_numbers(std::string& name) {
    size_t i = 0;
    while (i < name.size()) {
        char mark = name[i];
        if (mark != '#' && mark != '+') {
            i++;
            continue;
        }
        size_t end = i;
        while (end < name.size() && name[end] == mark) end++;
        int64_t number = mark == '#' ? int64_t{run.frame_counter} : int64_t{run.frame_counter} + 1;
        std::string digits = std::to_string(number);
        if (digits.size() > end - i)
            runtime_error(mark == '#' ? "'###' string in file name is not long enough for frame number"
                                      : "'+++' string in file name is not long enough for frame number");
        std::fill(name.begin() + static_cast<std::ptrdiff_t>(i),
                  name.begin() + static_cast<std::ptrdiff_t>(end - digits.size()), '0');
        std::copy(digits.begin(), digits.end(), name.begin() + static_cast<std::ptrdiff_t>(end - digits.size()));
        i = end;
    }
}

}  // namespace

void close_output_file() {
    if (!close_checked(run.output_file)) write_error(run.output_name);
}

bool frame_is_selected() {
    if (!run.options.write_output) return false;
    // Saturated, not wrapped: firstframe = 1e300 lies beyond every frame.
    int32_t first = to_i32_saturated(run.sym_firstframe->value);
    int32_t last = to_i32_saturated(run.sym_lastframe->value);
    if (run.frame_counter < first || run.frame_counter > last) return false;
    // /E cuts the written frames short without touching lastframe, so that
    // the frame fraction, and with it the motion, stays that of the whole
    // animation.
    if (run.options.end_frame >= 0 && run.frame_counter > run.options.end_frame) return false;
    int32_t step = to_i32_saturated(run.sym_stepinc->value);
    if (step == 0) runtime_error("stepinc value of 0 is invalid");
    return (int64_t{run.frame_counter} - first) % step == 0;
}

void advance_frame() {
    motion_frame_ends();
    close_output_file();
    // 32-bit counters wrap (rather than overflow) after 2^31 frames.
    run.frame_counter = static_cast<int32_t>(static_cast<uint32_t>(run.frame_counter) + 1u);
    run.sym_curframe->value = run.frame_counter;
    if (!frame_is_selected()) return;
    run.frames_generated = static_cast<int32_t>(static_cast<uint32_t>(run.frames_generated) + 1u);
    if (run.output_pattern.empty()) return;

    run.output_name = substitute_text(run.output_pattern.c_str());
    fill_frame_numbers(run.output_name);
    // Only the last component is upper-cased, so that folders keep their names.
    upper_case_from(run.output_name, final_component_start(run.output_name));
    run.output_file = open_written_file(run.output_name.c_str());
    if (!run.output_file) runtime_error("Unable to open output file: " + run.output_name);
}
