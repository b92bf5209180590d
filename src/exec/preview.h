// The picture of the motion (/G): every scalar variable sampled at the end of
// every frame, selected or not, kept in a bounded number of buckets per
// variable, and written after the run as an SVG chart per variable or as a
// CSV table.
//
// A frame ends at the next nextframe, at epilog, or at the stop that ends the
// code, whichever comes first; the values it ends with are its samples. The
// prologue (frame 0) is not a frame. A run ended by an error writes no picture.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "run/state.h"

struct Symbol;

// One variable whose value changes over the frames.
struct MotionSeries {
    std::string name;
    double low, high;
    std::vector<MotionBucket> buckets;
};

// What the picture shows.
struct MotionSummary {
    std::string title;          // the command file's name
    int64_t first_frame = 1;    // the frame of the first sample
    int64_t frame_count = 0;
    int64_t bucket_width = 1;   // frames per bucket (the last may hold fewer)
    int64_t window_first = 1;   // the written window (empty when first > last)
    int64_t window_last = 0;
    int64_t window_step = 1;
    bool writing = true;        // false under /N: the window is what would be written
    std::vector<MotionSeries> series;
};

// Buckets kept per variable: a polyline has at most twice as many points.
constexpr size_t MOTION_BUCKETS = 500;

// Chooses the variables and opens the table's spool; before execution.
void start_motion_picture();
// Takes the samples of the frame that ends, once per frame.
void sample_frame_end();
inline void motion_frame_ends() {
    if (run.motion.sampling) [[unlikely]]
        sample_frame_end();
}
// The picture as it stands (the variables that change, the window).
MotionSummary motion_summary();
// Writes the picture file; a failure reports "Unable to write file: %s" and
// ends the run with status 1.
void write_motion_picture();
// The picture file's name: /G=name with "svg" added when it has no
// extension, or the listing's name with ".svg" for ".LST".
std::string motion_picture_name();

// The SVG document for a summary (motion_svg.cpp).
std::string motion_svg(const MotionSummary& summary);
