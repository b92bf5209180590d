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

#include "driver/driver.h"
#include "driver/text.h"
#include "exec/convert.h"
#include "exec/exec.h"
#include "expr/symbols.h"

bool motion_sampling = false;

namespace {

struct Track {
    Symbol* symbol;
    double first_value;
    bool changes;
    std::vector<MotionBucket> buckets;
};

std::vector<Track> tracks;
int64_t first_frame = 1;
int64_t samples = 0;
int64_t bucket_width = 1;
int32_t sampled_frame = 0;  // the frame of the last sample
bool table_wanted = false;
std::FILE* spool = nullptr;
bool spool_failed = false;
std::vector<double> spool_row;

bool is_table_name(const std::string& name) {
    size_t dot = name.rfind('.');
    return dot != std::string::npos && dot >= final_component_start(name) &&
           equals_ignoring_case(name.c_str() + dot + 1, "csv");
}

bool is_predefined(const Symbol* s) {
    return s == sym_curframe || s == sym_firstframe || s == sym_lastframe || s == sym_stepinc || s == sym_srand;
}

void add_track(Symbol* s) {
    Track track{s, 0.0, false, {}};
    track.buckets.reserve(MOTION_BUCKETS);
    tracks.push_back(std::move(track));
}

MotionBucket merged(const MotionBucket& a, const MotionBucket& b) {
    return {a.first, b.last, std::min(a.low, b.low), std::max(a.high, b.high)};
}

void halve_buckets() {
    for (Track& t : tracks) {
        for (size_t i = 0; i < MOTION_BUCKETS / 2; i++) t.buckets[i] = merged(t.buckets[2 * i], t.buckets[2 * i + 1]);
        t.buckets.resize(MOTION_BUCKETS / 2);
    }
    bucket_width *= 2;
}

void spool_sample() {
    if (!spool || spool_failed) return;
    for (size_t i = 0; i < tracks.size(); i++) spool_row[i] = tracks[i].symbol->value;
    if (!spool_row.empty() && std::fwrite(spool_row.data(), sizeof(double), spool_row.size(), spool) != spool_row.size())
        spool_failed = true;
}

[[noreturn]] void write_failed(const std::string& name) {
    print_error("Unable to write file: " + name);
    end_run(1);
}

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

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
    for (const Track& t : tracks)
        if (t.changes) line += std::string(",") + t.symbol->name;
    put_or_fail(file.get(), line + "\n", name);
    if (spool_failed || (spool && std::fflush(spool) != 0)) write_failed(name);
    if (spool) std::rewind(spool);
    for (int64_t s = 0; s < samples; s++) {
        if (!spool_row.empty() && std::fread(spool_row.data(), sizeof(double), spool_row.size(), spool) != spool_row.size())
            write_failed(name);
        line = strprintf("%lld", static_cast<long long>(first_frame + s));
        for (size_t i = 0; i < tracks.size(); i++)
            if (tracks[i].changes) line += strprintf(",%.15G", spool_row[i]);
        put_or_fail(file.get(), line + "\n", name);
    }
    finish_or_fail(std::move(file), name);
}

}  // namespace

std::string motion_picture_name() {
    if (option_picture_name.empty()) {
        // The listing's name always ends in ".LST".
        return listing_file_name.substr(0, listing_file_name.size() - 4) + ".svg";
    }
    std::string name = option_picture_name;
    add_default_extension(name, "svg");
    return name;
}

void start_motion_picture() {
    reset_motion_picture();
    // The command file's own variables in the order they were declared, then
    // the predefined ones (curframe, the frame number itself, is the x axis).
    std::vector<Symbol*> own;
    for (Symbol* s = symbol_list; s; s = s->next)
        if (!s->elements && !is_predefined(s)) own.push_back(s);
    std::reverse(own.begin(), own.end());
    for (Symbol* s : own) add_track(s);
    for (Symbol* s : {sym_firstframe, sym_lastframe, sym_stepinc, sym_srand})
        if (s) add_track(s);

    table_wanted = is_table_name(motion_picture_name());
    if (table_wanted) {
        spool_row.assign(tracks.size(), 0.0);
        spool = std::tmpfile();
        spool_failed = spool == nullptr;
    }
    motion_sampling = true;
}

void sample_frame_end() {
    // The prologue is no frame, and a frame that has ended (at epilog) does
    // not end again at stop.
    if (frame_counter == 0 || (samples > 0 && frame_counter == sampled_frame)) return;
    if (samples == 0) first_frame = frame_counter;
    sampled_frame = frame_counter;
    size_t index = static_cast<size_t>(samples / bucket_width);
    if (index == MOTION_BUCKETS) {
        halve_buckets();
        index = static_cast<size_t>(samples / bucket_width);
    }
    for (Track& t : tracks) {
        double v = t.symbol->value;
        if (samples == 0) t.first_value = v;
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
    samples++;
    spool_sample();
}

MotionSummary motion_summary() {
    MotionSummary summary;
    summary.title = command_file_name;
    summary.first_frame = first_frame;
    summary.frame_count = samples;
    summary.bucket_width = bucket_width;
    summary.writing = write_output;
    int64_t first = sym_firstframe ? to_i32(sym_firstframe->value) : 1;
    int64_t last = sym_lastframe ? to_i32(sym_lastframe->value) : 0;
    if (option_end_frame >= 0) last = std::min<int64_t>(last, option_end_frame);
    summary.window_first = std::max(first, first_frame);
    summary.window_last = std::min(last, first_frame + samples - 1);
    summary.window_step = sym_stepinc ? std::abs(int64_t{to_i32(sym_stepinc->value)}) : 1;
    for (const Track& t : tracks) {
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
    motion_sampling = false;
    std::string name = motion_picture_name();
    if (table_wanted) {
        write_table(name);
        return;
    }
    File file = create_or_fail(name);
    put_or_fail(file.get(), motion_svg(motion_summary()), name);
    finish_or_fail(std::move(file), name);
}

void reset_motion_picture() {
    motion_sampling = false;
    std::vector<Track>().swap(tracks);
    first_frame = 1;
    samples = 0;
    bucket_width = 1;
    sampled_frame = 0;
    table_wanted = false;
    if (spool) std::fclose(spool);
    spool = nullptr;
    spool_failed = false;
    std::vector<double>().swap(spool_row);
}
