#include "run/report.h"

#include <algorithm>
#include <cfenv>
#include <charconv>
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

// A report put together before it is written, so that it costs one write on
// each stream and no allocation: fuzzed and broken files report at almost
// every token. A report longer than the buffer goes out in parts.
class Report {
public:
    Report() = default;
    Report(const Report&) = delete;
    Report& operator=(const Report&) = delete;

    Report& add(std::string_view text) {
        while (!text.empty()) {
            if (size_ == sizeof buffer_) write();
            size_t n = std::min(text.size(), sizeof buffer_ - size_);
            std::memcpy(buffer_ + size_, text.data(), n);
            size_ += n;
            text.remove_prefix(n);
        }
        return *this;
    }
    // The number as printf's "%*d" writes it, right-aligned in width.
    Report& add_number(int number, size_t width = 0) {
        char digits[16];
        size_t length = static_cast<size_t>(std::to_chars(digits, digits + sizeof digits, number).ptr - digits);
        for (; width > length; width--) add(" ");
        return add(std::string_view(digits, length));
    }
    // A line as error reports quote it, on a line of its own after an empty
    // one: its number, then its text without leading blanks and tabs, cut to
    // 70 characters.
    Report& add_quoted_line(const SourceLine* line) {
        const char* text = line->text();
        while (*text == ' ' || *text == '\t') text++;
        return add("\n").add_number(line->number, 4).add(": ").add(std::string_view(text, strnlen(text, QUOTED_LINE_LENGTH))).add("\n");
    }
    // "--> Error: <message>" on a line of its own.
    Report& add_error(std::string_view message) { return add("--> Error: ").add(message).add("\n"); }
    // On the console, then the listing.
    void write() {
        console_and_listing(std::string_view(buffer_, size_));
        size_ = 0;
    }

private:
    char buffer_[256];
    size_t size_ = 0;
};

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
    Report report;
    // Under /P the line was already printed as it was read.
    if (!run.options.echo_source && line) report.add_quoted_line(line);
    report.add_error(message);
    if (line) report.add("--> Error occurred on line ").add_number(line->number).add("\n");
    report.write();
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
    Report().add_error(message).write();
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
        Report report;
        report.add_quoted_line(line).add_error(message);
        report.add("--> Error occurred while executing line ").add_number(line->number).add("\n");
        report.write();
    } else if (run.current_source_line) {
        // Reached while compiling (a bfile name, a constant being folded):
        // reported as the compiler reports, at the line being read.
        report_at_line(run.current_source_line, message);
    } else {
        Report().add_error(message).write();
    }
    end_run(1);
}

void write_error(const std::string& file_name) { runtime_error("Unable to write file: " + file_name); }

void report_float_faults() { report_float_fault(std::fetestexcept(FE_OVERFLOW | FE_DIVBYZERO | FE_INVALID)); }

int finish_run(int status) {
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
    return status;
}

void end_run(int status) { throw RunEnd{finish_run(status)}; }

void abort_run(int status) {
    close_listing();
    throw RunEnd{status};
}

void out_of_memory() {
    console_and_listing_raw("--> Error: Insufficient free memory space is available.\n");
    count_error();
    end_run(1);
}
