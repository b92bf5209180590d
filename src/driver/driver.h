// Run driver: command line, run sequence, and the two routines that report
// errors without a source line and end a run.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

struct Symbol;

constexpr double PROGRAM_VERSION = 2.0;

// Thrown to end a run; caught by run_lumo so that one process can run many
// command files. Never exits the process from deep inside.
struct RunEnd {
    int status;
};

extern std::string command_file_name;
extern std::string listing_file_name;
extern std::FILE* listing_file;
extern int16_t error_count;
extern int32_t option_first_frame, option_last_frame, option_step;
extern std::string option_output_name, option_batch_name;
extern bool trace_lines;
extern bool echo_source;
extern bool write_output;
extern bool frame_statements_seen;

extern Symbol* sym_curframe;
extern Symbol* sym_firstframe;
extern Symbol* sym_lastframe;
extern Symbol* sym_stepinc;
extern Symbol* sym_srand;

// Settings of a host that runs many command files in one process and must
// neither touch the disk nor wait for an endless loop (the fuzz target). They
// are not run state: runs leave them as they are.
struct HostSettings {
    // When set, the command file (the first file a run opens) reads
    // source_text instead, and every later file opened for reading (include
    // and data files, whatever their names) reads other_text.
    const char* source_text = nullptr;
    size_t source_size = 0;
    const char* other_text = nullptr;
    size_t other_size = 0;
    // Every file opened for writing goes to the null device.
    bool discard_written_files = false;
    // Loop passes a run may make before it ends as if it had stopped; 0: no limit.
    int64_t loop_budget = 0;
};
extern HostSettings host;

// The whole run of one command line; returns the exit status.
int run_lumo(int argc, char** argv);

// Opens a file the run writes (listing, output, batch or data file); the one
// place where the program creates files. Null when it cannot be opened.
std::FILE* open_written_file(const char* name);

// Prints "--> Error: <message>" on the console and the listing file, counts it.
void print_error(const std::string& message);
// End-of-run summary, heap check, listing closed, then unwinds with status.
[[noreturn]] void end_run(int status);
// Unwinds with status without the end-of-run summary (fatal setup errors).
[[noreturn]] void abort_run(int status);

void add_default_extension(std::string& name, const char* extension);
// The listing name: the command file name up to the first "." of its last
// component, then ".LST".
std::string make_listing_name(const std::string& command_name);

// Writes text on the console, then the same on the listing file when open.
void console_and_listing(const std::string& text);
void console_write(const std::string& text);
void listing_write(const std::string& text);

// printf-style formatting into a std::string (for messages with values).
std::string strprintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Clears all run state of every subsystem so another run can start.
void reset_run_state();
