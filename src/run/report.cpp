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
// characters.
std::string quoted_line(const SourceLine* line) {
    const char* text = line->text ? line->text : "";
    while (*text == ' ' || *text == '\t') text++;
    return strprintf("\n%4d: ", line->number) + std::string(text, strnlen(text, QUOTED_LINE_LENGTH)) + "\n";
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
void report_at_line(const SourceLine* line, const std::string& message) {
    // Under /P the line was already printed as it was read.
    if (!run.options.echo_source && line) console_and_listing(quoted_line(line));
    std::string error = "--> Error: " + message + "\n";
    if (line) error += strprintf("--> Error occurred on line %d\n", line->number);
    console_and_listing(error);
}

}  // namespace

bool write_checked(std::FILE* file, const std::string& text) {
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

void console_write(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); }

void listing_write(const std::string& text) {
    if (run.listing_file && !write_checked(run.listing_file.get(), text)) run.listing_lost = true;
}

void console_and_listing(const std::string& text) {
    console_write(text);
    listing_write(text);
}

void print_error(const std::string& message) {
    console_and_listing("--> Error: " + message + "\n");
    count_error();
}


void report_line_error(const SourceLine* line, const std::string& message) {
    report_at_line(line, message);
    // Saturates: a count that wrapped back to zero would let a broken file run.
    if (run.compile_error_count < INT16_MAX)
        run.compile_error_count = static_cast<int16_t>(run.compile_error_count + 1);
}

void runtime_error(const std::string& message) {
    if (const SourceLine* line = run.current_line) {
        console_and_listing(quoted_line(line));
        console_and_listing("--> Error: " + message + "\n");
        console_and_listing(strprintf("--> Error occurred while executing line %d\n", line->number));
    } else if (run.current_source_line) {
        // Reached while compiling (a bfile name, a constant being folded):
        // reported as the compiler reports, at the line being read.
        report_at_line(run.current_source_line, message);
    } else {
        console_and_listing("--> Error: " + message + "\n");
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
