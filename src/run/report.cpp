#include "run/report.h"

#include <cfenv>
#include <cstdarg>
#include <cstdint>
#include <cstring>

std::string strprintf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text;
    if (length > 0) {
        text.resize(static_cast<size_t>(length) + 1);
        std::vsnprintf(text.data(), text.size(), format, args);
        text.resize(static_cast<size_t>(length));
    }
    va_end(args);
    return text;
}

FormattedText::FormattedText(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    int length = std::vsnprintf(buffer_, sizeof buffer_, format, copy);
    va_end(copy);
    if (length > 0) {
        size_ = static_cast<size_t>(length);
        if (size_ >= sizeof buffer_) {
            long_text_.resize(size_ + 1);
            std::vsnprintf(long_text_.data(), long_text_.size(), format, args);
            long_text_.resize(size_);
            data_ = long_text_.data();
        }
    }
    va_end(args);
}

namespace {

constexpr size_t QUOTED_LINE_LENGTH = 70;

void count_error() {
    // Saturates: a count that wrapped back to zero would let a broken file run.
    if (run.error_count < INT16_MAX) run.error_count = static_cast<int16_t>(run.error_count + 1);
}

// The forms of the console and listing writes that allocate nothing, for the
// reports that must get out when memory is exhausted.
void console_and_listing_raw(const char* text) {
    std::fputs(text, stdout);
    if (run.listing_file && std::fputs(text, run.listing_file.get()) == EOF) run.listing_lost = true;
}

// A line as error reports quote it, on a line of its own after an empty one:
// its number, then its text without leading blanks and tabs, cut to 70
// characters. Written in pieces: the reports allocate nothing.
void quote_line(const SourceLine* line) {
    const char* text = line->text ? line->text : "";
    while (*text == ' ' || *text == '\t') text++;
    console_and_listing(FormattedText("\n%4d: ", line->number));
    console_and_listing(std::string_view(text, strnlen(text, QUOTED_LINE_LENGTH)));
    console_and_listing("\n");
}

// "--> Error: <message>" on a line of its own, on the console and the listing.
void error_line(std::string_view message) {
    console_and_listing("--> Error: ");
    console_and_listing(message);
    console_and_listing("\n");
}

[[noreturn]] void report_float_fault(int raised) {
    std::feclearexcept(FE_ALL_EXCEPT);
    if (raised & FE_OVERFLOW) runtime_error("Floating point error: overflow");
    if (raised & FE_DIVBYZERO) runtime_error("Floating point error: division by zero");
    runtime_error("Floating point error: invalid operation");
}

// Closes the listing file at the end of a run. Whatever of it was lost is
// reported on the console only, the listing being the file that failed; the
// report allocates nothing, as it may follow an exhaustion of memory.
// False when something was lost.
bool close_listing() {
    if (!run.listing_file) return true;
    bool kept = close_checked(run.listing_file) && !run.listing_lost;
    run.listing_lost = false;
    if (!kept) {
        std::fputs("--> Error: Unable to write file: ", stdout);
        std::fputs(run.listing_file_name.c_str(), stdout);
        std::fputs("\n", stdout);
        count_error();
    }
    return kept;
}

// The report of an error at a line being compiled, counting nothing.
void report_at_line(const SourceLine* line, std::string_view message) {
    // Under /P the line was already printed as it was read.
    if (!run.options.echo_source && line) quote_line(line);
    error_line(message);
    if (line) console_and_listing(FormattedText("--> Error occurred on line %d\n", line->number));
}

}  // namespace

bool write_checked(std::FILE* file, std::string_view text) {
    return std::fwrite(text.data(), 1, text.size(), file) == text.size() && !std::ferror(file);
}

bool close_checked(File& file) {
    std::FILE* f = file.release();
    if (!f) return true;
    bool kept = std::fflush(f) == 0 && !std::ferror(f);
    if (std::fclose(f) != 0) kept = false;
    return kept;
}

std::FILE* open_written_file(const char* name) {
    return std::fopen(host.discard_written_files ? "/dev/null" : name, "w");
}

void console_write(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); }

void listing_write(std::string_view text) {
    if (run.listing_file && !write_checked(run.listing_file.get(), text)) run.listing_lost = true;
}

void console_and_listing(std::string_view text) {
    console_write(text);
    listing_write(text);
}

void print_error(std::string_view message) {
    error_line(message);
    count_error();
}


void report_line_error(const SourceLine* line, std::string_view message) {
    report_at_line(line, message);
    // Saturates: a count that wrapped back to zero would let a broken file run.
    if (run.compile_error_count < INT16_MAX)
        run.compile_error_count = static_cast<int16_t>(run.compile_error_count + 1);
}

void runtime_error(std::string_view message) {
    if (const SourceLine* line = run.current_line) {
        quote_line(line);
        error_line(message);
        console_and_listing(FormattedText("--> Error occurred while executing line %d\n", line->number));
    } else if (run.current_source_line) {
        // Reached while compiling (a bfile name, a constant being folded):
        // reported as the compiler reports, at the line being read.
        report_at_line(run.current_source_line, message);
    } else {
        error_line(message);
    }
    end_run(1);
}

void write_error(const std::string& file_name) { runtime_error("Unable to write file: " + file_name); }

void clear_float_faults() { std::feclearexcept(FE_ALL_EXCEPT); }

void check_float_faults() {
    int raised = std::fetestexcept(FE_OVERFLOW | FE_DIVBYZERO | FE_INVALID);
    if (raised) [[unlikely]]
        report_float_fault(raised);
}

void end_run(int status) {
    // Files a runtime error left open: what they lost is reported before the
    // summary. Nothing here allocates unless there is something to report.
    if (run.at_end.close_files) run.at_end.close_files();
    console_and_listing_raw("\nEnd of run.\n");
    if (run.frame_statements_seen) {
        char line[64];
        std::snprintf(line, sizeof line, "Number of frames generated = %ld\n\n",
                      static_cast<long>(run.frames_generated));
        console_and_listing_raw(line);
    }
    if (run.at_end.check_heap) run.at_end.check_heap();
    close_listing();
    // A run that reported an error never ends with status 0.
    if (run.error_count > 0 && status == 0) status = 1;
    throw RunEnd{status};
}

void abort_run(int status) {
    close_listing();
    throw RunEnd{status};
}

void out_of_memory() {
    console_and_listing_raw("--> Error: Insufficient free memory space is available.\n");
    count_error();
    end_run(1);
}
