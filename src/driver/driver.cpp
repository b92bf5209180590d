#include "driver/driver.h"

#include <cctype>
#include <cstdarg>
#include <cstring>
#include <filesystem>
#include <new>
#include <vector>

#include "builtins/builtins.h"
#include "compiler/code.h"
#include "compiler/statements.h"
#include "driver/output_setup.h"
#include "driver/text.h"
#include "exec/convert.h"
#include "exec/exec.h"
#include "exec/preview.h"
#include "expr/expr.h"
#include "expr/symbols.h"
#include "io/datafiles.h"
#include "memory/heap.h"
#include "source/source.h"

std::string command_file_name;
std::string listing_file_name;
std::FILE* listing_file = nullptr;
int16_t error_count = 0;
int32_t option_first_frame = -1, option_last_frame = -1, option_step = -1;
int32_t option_end_frame = -1;
bool option_picture = false;
std::string option_picture_name;
std::string option_output_name, option_batch_name;
bool trace_lines = false;
bool echo_source = false;
bool write_output = true;
bool frame_statements_seen = false;

Symbol* sym_curframe = nullptr;
Symbol* sym_firstframe = nullptr;
Symbol* sym_lastframe = nullptr;
Symbol* sym_stepinc = nullptr;
Symbol* sym_srand = nullptr;

HostSettings host;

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

// A write to the listing file failed at some point of the run.
bool listing_lost = false;

void count_error() {
    // Saturates: a count that wrapped back to zero would let a broken file run.
    if (error_count < INT16_MAX) error_count = static_cast<int16_t>(error_count + 1);
}

// The forms of the console and listing writes that allocate nothing, for the
// reports that must get out when memory is exhausted.
void console_and_listing_raw(const char* text) {
    std::fputs(text, stdout);
    if (listing_file && std::fputs(text, listing_file) == EOF) listing_lost = true;
}

}  // namespace

bool write_checked(std::FILE* file, const std::string& text) {
    return std::fwrite(text.data(), 1, text.size(), file) == text.size() && !std::ferror(file);
}

bool close_checked(std::FILE*& file) {
    if (!file) return true;
    bool kept = std::fflush(file) == 0 && !std::ferror(file);
    if (std::fclose(file) != 0) kept = false;
    file = nullptr;
    return kept;
}

std::FILE* open_written_file(const char* name) {
    return std::fopen(host.discard_written_files ? "/dev/null" : name, "w");
}

void console_write(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); }

void listing_write(const std::string& text) {
    if (listing_file && !write_checked(listing_file, text)) listing_lost = true;
}

void console_and_listing(const std::string& text) {
    console_write(text);
    listing_write(text);
}

void print_error(const std::string& message) {
    console_and_listing("--> Error: " + message + "\n");
    count_error();
}

namespace {

// Closes the listing file at the end of a run. Whatever of it was lost is
// reported on the console only, the listing being the file that failed; the
// report allocates nothing, as it may follow an exhaustion of memory.
// False when something was lost.
bool close_listing() {
    if (!listing_file) return true;
    bool kept = close_checked(listing_file) && !listing_lost;
    listing_lost = false;
    if (!kept) {
        std::fputs("--> Error: Unable to write file: ", stdout);
        std::fputs(listing_file_name.c_str(), stdout);
        std::fputs("\n", stdout);
        count_error();
    }
    return kept;
}

// The frame-option value of argument (the text after its letter, with one
// leading "=" skipped): all digits, at most 2147483647; empty is 0.
int32_t option_number(const std::string& argument) {
    std::string text = argument.size() > 2 ? argument.substr(2) : std::string();
    size_t i = (!text.empty() && text[0] == '=') ? 1 : 0;
    int64_t value = 0;
    bool too_large = false;
    for (; i < text.size(); i++) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (!std::isdigit(c)) {
            print_error("Invalid character in option value.");
            end_run(1);
        }
        value = value * 10 + (c - '0');
        if (value > INT32_MAX) {
            too_large = true;
            value = INT32_MAX;  // the digits still have to be checked
        }
    }
    if (too_large) {
        print_error("Option value out of range: " + argument);
        end_run(1);
    }
    return static_cast<int32_t>(value);
}

std::string copy_option_text(const std::string& text) {
    return (!text.empty() && text[0] == '=') ? text.substr(1) : text;
}

void parse_options(int argc, char** argv) {
    for (int i = 2; i < argc; i++) {
        std::string arg = argv[i];
        if (arg.empty() || (arg[0] != '/' && arg[0] != '+' && arg[0] != '-')) {
            print_error("Invalid command argument: " + arg);
            end_run(1);
        }
        char letter = arg.size() > 1 ? arg[1] : '\0';
        letter = upper_ascii(letter);
        std::string value = arg.size() > 2 ? arg.substr(2) : std::string();
        switch (letter) {
        case 'B': option_batch_name = copy_option_text(value); break;
        case 'E': option_end_frame = option_number(arg); break;
        case 'F': option_first_frame = option_number(arg); break;
        case 'G':
            option_picture = true;
            option_picture_name = copy_option_text(value);
            break;
        case 'L': option_last_frame = option_number(arg); break;
        case 'M': memory_checking = true; break;
        case 'N': write_output = false; break;
        case 'O': option_output_name = copy_option_text(value); break;
        case 'P': echo_source = true; break;
        case 'S': option_step = option_number(arg); break;
        case 'T': trace_lines = true; break;
        default:
            print_error("Unrecognized command option: " + arg);
            end_run(1);
        }
    }
}

Symbol* predefine(const char* name, double value) {
    Symbol* s = create_symbol(name);
    s->value = value;
    return s;
}

const char* const USAGE =
    "Usage: lumo COMMANDFILE [OPTION]...\n"
    "       lumo --help | -h | --version\n"
    "\n"
    "Compiles and runs an animation command file (.lmo is added to a name without\n"
    "an extension); writes its listing NAME.LST and, for every selected frame,\n"
    "the frame's output file and lines of the batch file.\n"
    "\n"
    "Options start with /, + or -; the letter may be in either case and the value\n"
    "may follow an = (/F=5, /f5 and -F5 are the same):\n"
    "  /Fn        first frame written (sets firstframe, default 1)\n"
    "  /Ln        last frame of the animation (sets lastframe, default 999999)\n"
    "  /En        no frame after n is written; lastframe and the motion stay\n"
    "  /Sn        write every n-th frame from the first (sets stepinc)\n"
    "  /O=pattern output-file name pattern; a run of # receives the frame number\n"
    "  /B=name    batch file name\n"
    "  /G[=file]  picture of the motion: NAME.svg, or file (.svg; .csv for a table)\n"
    "  /N         write no output files and no batch file (the code still runs)\n"
    "  /P         print every program line as it is read\n"
    "  /T         trace: print every statement's line as it runs (console only)\n"
    "  /M         check every memory block (slow)\n"
    "  -h, --help show this help; --version shows the version\n"
    "\n"
    "The manual: docs/language.md in the source tree, or man lumo.\n";

// --help, -h and --version, alone on the command line: answered without
// opening or creating any file.
bool answer_help(int argc, char** argv) {
    if (argc != 2) return false;
    std::string arg = argv[1];
    if (arg == "--help" || arg == "-h") {
        console_write(USAGE);
        return true;
    }
    if (arg == "--version") {
        console_write(strprintf("Lumoscape (LUMO) version %3.1f\n", PROGRAM_VERSION));
        return true;
    }
    return false;
}

void run_sequence(int argc, char** argv) {
    if (answer_help(argc, argv)) return;
    if (argc < 2) {
        print_error("You must specify a command file name as the first argument.");
        abort_run(1);
    }
    command_file_name = argv[1];
    add_default_extension(command_file_name, "lmo");

    std::FILE* command_file = open_source_file(command_file_name.c_str());
    if (!command_file) {
        print_error("Unable to open command file: " + command_file_name);
        abort_run(1);
    }
    source_open(command_file);

    listing_file_name = make_listing_name(command_file_name);
    // A command file named like its own listing (t.LST) would be emptied by
    // the open below; both names may also reach the same file by other paths.
    std::error_code same_error;
    if (std::filesystem::equivalent(listing_file_name, command_file_name, same_error)) {
        print_error("Listing file would replace the command file: " + command_file_name);
        abort_run(1);
    }
    listing_file = open_written_file(listing_file_name.c_str());
    if (!listing_file) print_error("Unable to open listing file: " + listing_file_name);

    console_and_listing(strprintf("Lumoscape (LUMO) version %3.1f\n", PROGRAM_VERSION));
    if (argc > 2) parse_options(argc, argv);
    console_write("\nCompiling...\n");
    listing_write("Compiling...\n");

    sym_curframe = predefine("curframe", 0.0);
    sym_firstframe = predefine("firstframe", 1.0);
    sym_lastframe = predefine("lastframe", 999999.0);
    sym_stepinc = predefine("stepinc", 1.0);
    sym_srand = predefine("srand", 1.0);

    Instruction* code = compile_program();
    if (!code && error_count < INT16_MAX) error_count = static_cast<int16_t>(error_count + 1);

    if (option_first_frame >= 0) sym_firstframe->value = option_first_frame;
    if (option_last_frame >= 0) sym_lastframe->value = option_last_frame;
    if (option_step >= 0) sym_stepinc->value = option_step;

    if (error_count == 0) setup_output_files();
    heap_check();
    if (error_count == 0) {
        seed_random(to_i32(sym_srand->value));
        if (option_picture) start_motion_picture();
        execute_code(code);
        if (option_picture) write_motion_picture();
    }
    // The status is 1 when anything above reported an error (end_run).
    end_run(0);
}

}  // namespace

void add_default_extension(std::string& name, const char* extension) {
    if (name.find('.', final_component_start(name)) != std::string::npos) return;
    while (name.size() > 1 && (name.back() == ' ' || name.back() == '\t')) name.pop_back();
    name += ".";
    name += extension;
}

std::string make_listing_name(const std::string& command_name) {
    size_t dot = command_name.find('.', final_component_start(command_name));
    return command_name.substr(0, dot) + ".LST";
}

void end_run(int status) {
    // Files a runtime error left open: what they lost is reported before the
    // summary. Nothing here allocates unless there is something to report.
    close_files_at_end();
    console_and_listing_raw("\nEnd of run.\n");
    if (frame_statements_seen) {
        char line[64];
        std::snprintf(line, sizeof line, "Number of frames generated = %ld\n\n", static_cast<long>(frames_generated));
        console_and_listing_raw(line);
    }
    heap_check();
    close_listing();
    // A run that reported an error never ends with status 0.
    if (error_count > 0 && status == 0) status = 1;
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

void reset_run_state() {
    // Only a run that ended abnormally (or a test) leaves the listing open.
    if (listing_file) std::fclose(listing_file);
    listing_file = nullptr;
    listing_lost = false;
    command_file_name.clear();
    listing_file_name.clear();
    error_count = 0;
    option_first_frame = option_last_frame = option_step = -1;
    option_end_frame = -1;
    option_picture = false;
    std::string().swap(option_picture_name);
    option_output_name.clear();
    option_batch_name.clear();
    trace_lines = false;
    echo_source = false;
    write_output = true;
    frame_statements_seen = false;
    sym_curframe = sym_firstframe = sym_lastframe = sym_stepinc = sym_srand = nullptr;

    reset_source();
    reset_compiler();
    reset_statements();
    reset_expression_parser();
    reset_symbols();
    reset_executor();
    reset_motion_picture();
    reset_output_setup();
    reset_data_files();
    clear_float_faults();
    heap_reset();
}

int run_lumo(int argc, char** argv) {
    reset_run_state();
    int status = 0;
    try {
        try {
            run_sequence(argc, argv);
        } catch (const std::bad_alloc&) {
            // Memory ran out outside the guarded heap (names, messages, the
            // tables of the compiled program): reported like the heap does.
            out_of_memory();
        }
    } catch (const RunEnd& end) {
        status = end.status;
    } catch (const std::bad_alloc&) {
        // The end of the run needed memory for a further report that was not
        // there; the exhaustion itself has been reported.
        status = 1;
    }
    std::fflush(stdout);
    reset_run_state();
    return status;
}
