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
// /E: frames after it are not written (-1: not given).
extern int32_t option_end_frame;
// /G: a picture of the motion; the name given, empty for the default.
extern bool option_picture;
extern std::string option_picture_name;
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

// The whole run of one command line; returns the exit status.
int run_lumo(int argc, char** argv);

// Prints "--> Error: <message>" on the console and the listing file, counts it.
void print_error(const std::string& message);
// End-of-run summary, heap check, listing closed, then unwinds with status.
[[noreturn]] void end_run(int status);
// Unwinds with status without the end-of-run summary (fatal setup errors).
[[noreturn]] void abort_run(int status);
// "Insufficient free memory space is available." on the console and the
// listing file, then the end of the run with status 1. Allocates nothing, so
// it works when the memory is gone.
[[noreturn]] void out_of_memory();

void add_default_extension(std::string& name, const char* extension);
// The listing name: the command file name up to the first "." of its last
// component, then ".LST".
std::string make_listing_name(const std::string& command_name);

// Writes text on the console, then the same on the listing file when open.
void console_and_listing(const std::string& text);
void console_write(const std::string& text);
// A listing write that fails is remembered and reported at the end of the run
// (on the console only: the listing cannot take its own report).
void listing_write(const std::string& text);

// Writes all of text to file; false when any of it was refused.
bool write_checked(std::FILE* file, const std::string& text);
// Flushes and closes file and sets it to null; false when anything written to
// it since it was opened has been lost.
bool close_checked(std::FILE*& file);

// printf-style formatting into a std::string (for messages with values).
std::string strprintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Clears all run state of every subsystem so another run can start.
void reset_run_state();
