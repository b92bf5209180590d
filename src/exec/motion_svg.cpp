// The picture of the motion as an SVG document: a header, then one chart per
// variable, stacked, each with the frame numbers along x, the variable's range
// along y, and the written window shaded. Plain SVG 1.1 without scripts or
// styles, so that any browser shows it.
#include <algorithm>
#include <cmath>

#include "exec/preview.h"
#include "run/report.h"
#include "run/state.h"

namespace {

// The canvas is 760 wide; the plot spans x from LEFT to LEFT + PLOT_WIDTH, which is 84 to 736 (652
// wide).
constexpr double WIDTH = 760;
constexpr double LEFT = 84;   // room for the value labels
constexpr double RIGHT = 24;
constexpr double PLOT_WIDTH = WIDTH - LEFT - RIGHT;
constexpr double HEADER = 62;
constexpr double PLOT_TOP = 26;  // within a chart, below its name
constexpr double PLOT_HEIGHT = 120;
// Each chart takes 26 + 120 + 34 = 180 units: its name line, the plot, then room for the frame
// labels. Charts stack from HEADER with no gap.
constexpr double CHART_HEIGHT = PLOT_TOP + PLOT_HEIGHT + 34;
// Above this many one-frame buckets, add_chart draws no dot per frame.
constexpr size_t DOTTED_FRAMES = 60;

const char* const LINE_COLOUR = "#c0392b";
const char* const WINDOW_COLOUR = "#d6e6f5";

// Replaces the four characters that would end markup or a double-quoted attribute, so that names
// and titles can go into text and attributes. Every other byte passes through unchanged.
std::string escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

// A step of 1, 2 or 5 times a power of ten that cuts span into about count
// parts; 0 when there is none.
double nice_step(double span, double count) {
    double raw = span / count;
    // A zero, negative, NaN or infinite span gives 0, and callers fall back to other ticks.
    if (!(raw > 0) || !std::isfinite(raw)) return 0;
    double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    double n = raw / magnitude;
    // The raw step is rounded up to 1, 2, 5 or 10 of its decade. For a span of 37 in 5 parts, raw
    // 7.4 becomes 10; for 0.9, raw 0.18 gives n = 1.8 and a step of 0.2.
    return (n <= 1 ? 1 : n <= 2 ? 2 : n <= 5 ? 5 : 10) * magnitude;
}

// A value label with enough digits to tell ticks step apart.
std::string value_label(double v, double step) {
    int precision = 6;
    double largest = std::fabs(v);
    if (step > 0 && largest > 0) {
        // Counts the decades between the value and the step. At v = 1000005 and step 1, needed is
        // 6 - 0 + 1 = 7, so %.7G prints every digit where %.6G would round to 1E+06.
        int needed = static_cast<int>(std::floor(std::log10(largest)) - std::floor(std::log10(step))) + 1;
        precision = std::clamp(needed, 6, 15);
    }
    return strprintf("%.*G", precision, v);
}

struct Chart {
    double top;  // of the plot area
    double x_low, x_high;
    double y_low, y_high;

    // Maps x_low to LEFT and x_high to the right edge; add_chart keeps x_high above x_low so the
    // division is never by zero.
    double x(double frame) const { return LEFT + (frame - x_low) / (x_high - x_low) * PLOT_WIDTH; }
    // Halves keep the difference finite for values near the largest double.
    double y(double v) const {
        // Maps y_low to the bottom of the plot and y_high to its top. For y_low = -1.7e308 and
        // y_high = 1.7e308, the plain difference would overflow to infinity.
        double t = (v * 0.5 - y_low * 0.5) / (y_high * 0.5 - y_low * 0.5);
        return top + PLOT_HEIGHT - t * PLOT_HEIGHT;
    }
};

void add_value_axis(std::string& svg, const Chart& c, double low, double high) {
    double step = nice_step(high - low, 5);
    std::vector<double> ticks;
    if (step > 0) {
        double k0 = std::ceil(low / step), k1 = std::floor(high / step);
        // The k == 0 test writes +0: ceil of a small negative ratio is -0, which would print as
        // "-0". At most 12 ticks are kept.
        for (double k = k0; k <= k1 && ticks.size() < 12; k++) ticks.push_back(k == 0 ? 0.0 : k * step);
    }
    // With no usable step, only the two ends of the range are marked.
    if (ticks.empty()) ticks = {low, high};
    for (double v : ticks) {
        double y = c.y(v);
        svg += strprintf("<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"#e3e3e3\"/>\n", LEFT, y,
                         LEFT + PLOT_WIDTH, y);
        svg += strprintf("<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"end\">%s</text>\n", LEFT - 6, y + 4,
                         value_label(v, step).c_str());
    }
}

void add_frame_axis(std::string& svg, const Chart& c, int64_t first, int64_t last) {
    double bottom = c.top + PLOT_HEIGHT;
    // The step is rounded to whole frames and is at least 1. Frames 1 to 100 give nice_step(99, 6)
    // = 20, so k0 = 1 and ticks fall at 20, 40, up to 100.
    double step = std::max(1.0, std::round(nice_step(static_cast<double>(last - first), 6)));
    double k0 = std::ceil(static_cast<double>(first) / step);
    for (double k = k0; k * step <= static_cast<double>(last); k++) {
        double frame = k * step;
        double x = c.x(frame);
        svg += strprintf("<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"#888888\"/>\n", x, bottom, x,
                         bottom + 4);
        svg += strprintf("<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"middle\">%.0f</text>\n", x, bottom + 17, frame);
    }
    svg += strprintf("<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"end\" fill=\"#555555\">frame</text>\n", LEFT - 6,
                     bottom + 17);
}

void add_chart(std::string& svg, const MotionSummary& s, const MotionSeries& series, double top) {
    int64_t last_frame = s.first_frame + s.frame_count - 1;
    Chart c{top + PLOT_TOP, 0, 0, 0, 0};
    c.x_low = static_cast<double>(s.first_frame);
    c.x_high = static_cast<double>(last_frame);
    // A single frame would give a zero-width range, so the range is widened by one frame.
    if (c.x_high <= c.x_low) c.x_high = c.x_low + 1;
    // A 6% margin keeps the extremes off the border. When the margin or the padded ends overflow,
    // the raw range is used instead.
    double pad = (series.high - series.low) * 0.06;
    c.y_low = series.low - pad;
    c.y_high = series.high + pad;
    if (!std::isfinite(pad) || !std::isfinite(c.y_low) || !std::isfinite(c.y_high)) {
        c.y_low = series.low;
        c.y_high = series.high;
    }

    svg += strprintf("<g class=\"chart\" id=\"%s\">\n", escaped(series.name).c_str());
    svg += strprintf("<text x=\"%.1f\" y=\"%.1f\" font-weight=\"bold\" font-size=\"14\">%s</text>\n", LEFT, top + 16,
                     escaped(series.name).c_str());
    svg += strprintf("<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"end\" fill=\"#555555\">from %s to %s</text>\n",
                     LEFT + PLOT_WIDTH, top + 16, strprintf("%.6G", series.low).c_str(),
                     strprintf("%.6G", series.high).c_str());
    svg += strprintf("<rect class=\"plot\" x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" fill=\"#ffffff\"/>\n",
                     LEFT, c.top, PLOT_WIDTH, PLOT_HEIGHT);
    // An empty window has first > last. Otherwise the shading reaches half a frame past each end
    // and is clipped to the plot. It is at least 1 wide, so a one-frame window still shows.
    if (s.window_first <= s.window_last) {
        double x1 = std::max(LEFT, c.x(static_cast<double>(s.window_first) - 0.5));
        double x2 = std::min(LEFT + PLOT_WIDTH, c.x(static_cast<double>(s.window_last) + 0.5));
        svg += strprintf("<rect class=\"window\" x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" fill=\"%s\"/>\n",
                         x1, c.top, std::max(1.0, x2 - x1), PLOT_HEIGHT, WINDOW_COLOUR);
    }
    add_value_axis(svg, c, c.y_low, c.y_high);
    add_frame_axis(svg, c, s.first_frame, last_frame);

    svg += strprintf("<polyline class=\"motion\" fill=\"none\" stroke=\"%s\" stroke-width=\"1.6\" "
                     "stroke-linejoin=\"round\" points=\"",
                     LINE_COLOUR);
    auto point = [&](double frame, double v) {
        // Non-finite values add no point, so the line joins the points on either side of them.
        if (std::isfinite(v)) svg += strprintf("%.1f,%.1f ", c.x(frame), c.y(v));
    };
    for (size_t i = 0; i < series.buckets.size(); i++) {
        const MotionBucket& b = series.buckets[i];
        // Bucket i starts bucket_width frames after bucket i - 1. The last bucket is clipped to
        // last_frame and may be shorter.
        int64_t start = s.first_frame + static_cast<int64_t>(i) * s.bucket_width;
        int64_t end = std::min(start + s.bucket_width - 1, last_frame);
        // A one-frame bucket has one value, drawn at its frame.
        if (start == end) {
            point(static_cast<double>(start), b.first);
            continue;
        }
        // Two points keep both extremes, in the order the bucket moves.
        bool rising = b.first <= b.last;
        point(static_cast<double>(start), rising ? b.low : b.high);
        point(static_cast<double>(end), rising ? b.high : b.low);
    }
    // Drops the space after the last point. When no point was added, the last character is the
    // opening quote and stays.
    if (svg.back() == ' ') svg.pop_back();
    svg += "\"/>\n";
    // Few frames: every frame marked, so that they can be counted.
    if (s.bucket_width == 1 && series.buckets.size() <= DOTTED_FRAMES) {
        svg += strprintf("<g fill=\"%s\">\n", LINE_COLOUR);
        for (size_t i = 0; i < series.buckets.size(); i++)
            if (std::isfinite(series.buckets[i].first))
                svg += strprintf("<circle cx=\"%.1f\" cy=\"%.1f\" r=\"2.5\"/>\n",
                                 c.x(static_cast<double>(s.first_frame) + static_cast<double>(i)),
                                 c.y(series.buckets[i].first));
        svg += "</g>\n";
    }
    // The border comes last so it lies over the shading and the line.
    svg += strprintf("<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" fill=\"none\" stroke=\"#888888\"/>\n",
                     LEFT, c.top, PLOT_WIDTH, PLOT_HEIGHT);
    svg += "</g>\n";
}

std::string window_text(const MotionSummary& s) {
    // The three cases are checked in order: no frames, an empty window, then the shaded range with
    // its step.
    if (s.frame_count == 0) return "The command file ran no frame.";
    if (s.window_first > s.window_last) return "No frame of these is in the written window.";
    std::string text = strprintf("Shaded: frames %lld to %lld", static_cast<long long>(s.window_first),
                                 static_cast<long long>(s.window_last));
    if (s.window_step > 1) text += strprintf(", step %lld", static_cast<long long>(s.window_step));
    // writing tells whether the shaded frames were actually written or only selected.
    text += s.writing ? ", the frames written." : ", the frames that would be written without /N.";
    return text;
}

}  // namespace

std::string motion_svg(const MotionSummary& s) {
    // Three series give 62 + 3 × 180 + 10 = 612. With no series, 20 more make room for the notice
    // below the header.
    double height = HEADER + static_cast<double>(s.series.size()) * CHART_HEIGHT + 10;
    if (s.series.empty()) height += 20;
    std::string svg = strprintf(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%.0f\" height=\"%.0f\" viewBox=\"0 0 %.0f %.0f\" "
        "font-family=\"sans-serif\" font-size=\"12\">\n",
        WIDTH, height, WIDTH, height);
    svg += "<title>Motion of " + escaped(s.title) + "</title>\n";
    // An opaque background, so the picture reads the same on any page colour.
    svg += "<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n";
    std::string heading = escaped(s.title) + strprintf(": %lld frame%s", static_cast<long long>(s.frame_count),
                                                       s.frame_count == 1 ? "" : "s");
    if (s.frame_count > 0)
        heading += strprintf(", %lld to %lld", static_cast<long long>(s.first_frame),
                             static_cast<long long>(s.first_frame + s.frame_count - 1));
    svg += strprintf("<text x=\"%.1f\" y=\"24\" font-size=\"16\" font-weight=\"bold\">%s</text>\n", LEFT,
                     heading.c_str());
    svg += strprintf("<text x=\"%.1f\" y=\"44\" fill=\"#555555\">%s</text>\n", LEFT, escaped(window_text(s)).c_str());
    if (s.series.empty())
        svg += strprintf("<text x=\"%.1f\" y=\"%.1f\">No variable changes from frame to frame.</text>\n", LEFT,
                         HEADER + 10);
    // Each chart starts CHART_HEIGHT below the previous one, the first directly under the header.
    double top = HEADER;
    for (const MotionSeries& series : s.series) {
        add_chart(svg, s, series, top);
        top += CHART_HEIGHT;
    }
    svg += "</svg>\n";
    return svg;
}
