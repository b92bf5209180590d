// Sampling the motion for /G and writing the picture file.
//
// Every scalar variable has MOTION_BUCKETS buckets of the same width. While
// they fill, each holds one frame; when they are all full, neighbours merge
// in pairs and the width doubles, so memory stays the same however many
// frames run and the samples stay evenly spread over the whole animation.
// The exact values a table needs go, row by row, to a spool file instead.
#include "exec/preview.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "expr/symbols.h"
#include "run/convert.h"
#include "run/report.h"
#include "run/state.h"
#include "run/text.h"

namespace {

bool is_table_name(const std::string& name) {
    size_t dot = name.rfind('.');
    return dot != std::string::npos && dot >= final_component_start(name) &&
           equals_ignoring_case(name.c_str() + dot + 1, "csv");
}

bool is_predefined(const Symbol* s) {
    return s == run.sym_curframe || s == run.sym_firstframe || s == run.sym_lastframe || s == run.sym_stepinc || s == run.sym_srand;
}

void add_track(Symbol* s) {
    MotionTrack track{s, 0.0, false, {}};
    track.buckets.reserve(MOTION_BUCKETS);
    run.motion.tracks.push_back(std::move(track));
}

MotionBucket merged(const MotionBucket& a, const MotionBucket& b) {
    return {a.first, b.last, std::min(a.low, b.low), std::max(a.high, b.high)};
}

void halve_buckets() {
    for (MotionTrack& t : run.motion.tracks) {
        for (size_t i = 0; i < MOTION_BUCKETS / 2; i++) t.buckets[i] = merged(t.buckets[2 * i], t.buckets[2 * i + 1]);
        t.buckets.resize(MOTION_BUCKETS / 2);
    }
    run.motion.bucket_width *= 2;
}

void spool_sample() {
    MotionState& m = run.motion;
    if (!m.spool || m.spool_failed) return;
    for (size_t i = 0; i < m.tracks.size(); i++) m.spool_row[i] = m.tracks[i].symbol->value;
    std::vector<double>& row = m.spool_row;
    if (!row.empty() && std::fwrite(row.data(), sizeof(double), row.size(), m.spool.get()) != row.size())
        m.spool_failed = true;
}

[[noreturn]] void write_failed(const std::string& name) {
    print_error("Unable to write file: " + name);
    end_run(1);
}

File create_or_fail(const std::string& name) {
    File file(open_written_file(name.c_str()));
    if (!file) write_failed(name);
    return file;
}

void put_or_fail(std::FILE* file, const std::string& text, const std::string& name) {
    if (std::fwrite(text.data(), 1, text.size(), file) != text.size()) write_failed(name);
}

// Closes the file, reporting a write that failed on the way (a full disk
// shows only when the buffer is flushed).
void finish_or_fail(File file, const std::string& name) {
    bool ok = std::fflush(file.get()) == 0 && !std::ferror(file.get());
    ok = std::fclose(file.release()) == 0 && ok;
    if (!ok) write_failed(name);
}

void write_table(const std::string& name) {
    File file = create_or_fail(name);
    std::string line = "frame";
    for (const MotionTrack& t : run.motion.tracks)
        if (t.changes) line += std::string(",") + t.symbol->name;
    put_or_fail(file.get(), line + "\n", name);
    MotionState& m = run.motion;
    if (m.spool_failed || (m.spool && std::fflush(m.spool.get()) != 0)) write_failed(name);
    if (m.spool) std::rewind(m.spool.get());
    std::vector<double>& row = m.spool_row;
    for (int64_t s = 0; s < m.samples; s++) {
        if (!row.empty() && std::fread(row.data(), sizeof(double), row.size(), m.spool.get()) != row.size())
            write_failed(name);
        line = strprintf("%lld", static_cast<long long>(run.motion.first_frame + s));
        for (size_t i = 0; i < run.motion.tracks.size(); i++)
            if (run.motion.tracks[i].changes) line += strprintf(",%.15G", run.motion.spool_row[i]);
        put_or_fail(file.get(), line + "\n", name);
    }
    finish_or_fail(std::move(file), name);
}

}  // namespace

std::string motion_picture_name() {
    if (run.options.picture_name.empty()) {
        // The listing's name always ends in ".LST".
        return run.listing_file_name.substr(0, run.listing_file_name.size() - 4) + ".svg";
    }
    std::string name = run.options.picture_name;
    add_default_extension(name, "svg");
    return name;
}

void start_motion_picture() {
    run.motion = MotionState{};
    // The command file's own variables in the order they were declared, then
    // the predefined ones (curframe, the frame number itself, is the x axis).
    std::vector<Symbol*> own;
    for (Symbol* s = run.symbol_list; s; s = s->next)
        if (!s->elements && !is_predefined(s)) own.push_back(s);
    std::reverse(own.begin(), own.end());
    for (Symbol* s : own) add_track(s);
    for (Symbol* s : {run.sym_firstframe, run.sym_lastframe, run.sym_stepinc, run.sym_srand})
        if (s) add_track(s);

    run.motion.table_wanted = is_table_name(motion_picture_name());
    if (run.motion.table_wanted) {
        run.motion.spool_row.assign(run.motion.tracks.size(), 0.0);
        run.motion.spool = std::tmpfile();
        run.motion.spool_failed = !run.motion.spool;
    }
    run.motion.sampling = true;
}

void sample_frame_end() {
    // The prologue is no frame, and a frame that has ended (at epilog) does
    // not end again at stop.
    if (run.frame_counter == 0 || (run.motion.samples > 0 && run.frame_counter == run.motion.sampled_frame)) return;
    if (run.motion.samples == 0) run.motion.first_frame = run.frame_counter;
    run.motion.sampled_frame = run.frame_counter;
    size_t index = static_cast<size_t>(run.motion.samples / run.motion.bucket_width);
    if (index == MOTION_BUCKETS) {
        halve_buckets();
        index = static_cast<size_t>(run.motion.samples / run.motion.bucket_width);
    }
    for (MotionTrack& t : run.motion.tracks) {
        double v = t.symbol->value;
        if (run.motion.samples == 0) t.first_value = v;
        else if (v != t.first_value) t.changes = true;
        if (index == t.buckets.size()) {
            t.buckets.push_back({v, v, v, v});
        } else {
            MotionBucket& b = t.buckets[index];
            b.last = v;
            b.low = std::min(b.low, v);
            b.high = std::max(b.high, v);
        }
    }
    run.motion.samples++;
    spool_sample();
}

MotionSummary motion_summary() {
    MotionSummary summary;
    summary.title = run.command_file_name;
    summary.first_frame = run.motion.first_frame;
    summary.frame_count = run.motion.samples;
    summary.bucket_width = run.motion.bucket_width;
    summary.writing = run.options.write_output;
    int64_t first = run.sym_firstframe ? to_i32(run.sym_firstframe->value) : 1;
    int64_t last = run.sym_lastframe ? to_i32(run.sym_lastframe->value) : 0;
    if (run.options.end_frame >= 0) last = std::min<int64_t>(last, run.options.end_frame);
    summary.window_first = std::max(first, run.motion.first_frame);
    summary.window_last = std::min(last, run.motion.first_frame + run.motion.samples - 1);
    summary.window_step = run.sym_stepinc ? std::abs(int64_t{to_i32(run.sym_stepinc->value)}) : 1;
    for (const MotionTrack& t : run.motion.tracks) {
        if (!t.changes) continue;
        MotionSeries series{t.symbol->name, t.buckets[0].low, t.buckets[0].high, t.buckets};
        for (const MotionBucket& b : t.buckets) {
            series.low = std::min(series.low, b.low);
            series.high = std::max(series.high, b.high);
        }
        summary.series.push_back(std::move(series));
    }
    return summary;
}

void write_motion_picture() {
    run.motion.sampling = false;
    std::string name = motion_picture_name();
    if (run.motion.table_wanted) {
        write_table(name);
        return;
    }
    File file = create_or_fail(name);
    put_or_fail(file.get(), motion_svg(motion_summary()), name);
    finish_or_fail(std::move(file), name);
}
