// Writing to the console and the listing, the three error channels (errors
// without a line, compile-time reports, runtime errors), the arithmetic-fault
// check and the end of a run.
#pragma once
#include <cfenv>
#include <cstdio>
#include <string>
#include <string_view>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "run/state.h"

// Thrown to end a run; caught by run_lumo so that one process can run many
// command files. Never exits the process from deep inside.
struct RunEnd {
    int status;
};

// printf-style formatting into a std::string (for messages with values).
std::string strprintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// printf-style formatting for a message that is used at once, as in
// print_error(FormattedText("...%d", n)): a text that fits the object's own
// buffer allocates nothing, which matters on the paths that report every bad
// character of a file. Longer texts are kept whole all the same.
class FormattedText {
public:
    explicit FormattedText(const char* format, ...) __attribute__((format(printf, 2, 3)));
    FormattedText(const FormattedText&) = delete;
    FormattedText& operator=(const FormattedText&) = delete;
    operator std::string_view() const { return {data_, size_}; }

private:
    char buffer_[160];
    std::string long_text_;
    const char* data_ = buffer_;
    size_t size_ = 0;
};

// Writes text on the console, then the same on the listing file when open.
void console_and_listing(std::string_view text);
void console_write(std::string_view text);
// A listing write that fails is remembered and reported at the end of the run
// (on the console only: the listing cannot take its own report).
void listing_write(std::string_view text);

// Prints "--> Error: <message>" on the console and the listing file, counts it.
void print_error(std::string_view message);

// The compile-time report: the line quoted (unless /P printed it as it was
// read), the message and where, counted as a compile error; line may be null.
// Compilation goes on.
void report_line_error(const SourceLine* line, std::string_view message);

// Quotes the current line (or the line being compiled), prints the message and
// ends the run with status 1.
[[noreturn]] void runtime_error(std::string_view message);
// The runtime error for a write, flush or close of file_name that failed.
[[noreturn]] void write_error(const std::string& file_name);

// True when an arithmetic fault (overflow, division by zero, invalid
// operation) may have been raised since the flags were last cleared;
// check_float_faults then tells which. On x86-64 both status words are read
// and cleared in place, which costs far less than the library calls: the
// compiler checks every number it reads and the run loop every statement.
inline bool float_faults_raised() {
#if defined(__x86_64__) && defined(__GNUC__)
    unsigned short x87;
    __asm__ volatile("fnstsw %0" : "=am"(x87)::"memory");
    return ((_mm_getcsr() | x87) & (FE_OVERFLOW | FE_DIVBYZERO | FE_INVALID)) != 0;
#else
    return std::fetestexcept(FE_OVERFLOW | FE_DIVBYZERO | FE_INVALID) != 0;
#endif
}

// The report of the fault raised: overflow before division by zero before an
// invalid operation.
[[noreturn]] void report_float_faults();

// Ends the run through runtime_error when an arithmetic fault has happened
// since the last check, so that no infinity or NaN is ever used or written.
inline void check_float_faults() {
    if (float_faults_raised()) [[unlikely]]
        report_float_faults();
}

// Only the three faults above are ever looked at, so the flags are cleared
// only when one of them is raised: writing the status words costs far more
// than reading them.
inline void clear_float_faults() {
    if (!float_faults_raised()) return;
#if defined(__x86_64__) && defined(__GNUC__)
    __asm__ volatile("fnclex" ::: "memory");
    _mm_setcsr(_mm_getcsr() & ~0x3Fu);
#else
    std::feclearexcept(FE_ALL_EXCEPT);
#endif
}

// End-of-run summary, heap check, listing closed; the status the run ends
// with. The run's normal end returns it to run_lumo.
int finish_run(int status);
// finish_run, then unwinds with its status.
[[noreturn]] void end_run(int status);
// Unwinds with status without the end-of-run summary (fatal setup errors).
[[noreturn]] void abort_run(int status);
// "Insufficient free memory space is available." on the console and the
// listing file, then the end of the run with status 1. Allocates nothing, so
// it works when the memory is gone.
[[noreturn]] void out_of_memory();

// Opens a file the run writes (listing, output, batch or data file); the one
// place where the program creates files. Null when it cannot be opened.
std::FILE* open_written_file(const char* name);
// Writes all of text to file; false when any of it was refused.
bool write_checked(std::FILE* file, std::string_view text);
// Flushes and closes file; false when anything written to it since it was
// opened has been lost.
bool close_checked(File& file);
