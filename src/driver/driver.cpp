#include "driver/driver.h"

#include <cctype>
#include <cstring>
#include <filesystem>
#include <new>
#include <vector>

#include "builtins/builtins.h"
#include "compiler/statements.h"
#include "driver/output_setup.h"
#include "exec/exec.h"
#include "exec/preview.h"
#include "exec/translate.h"
#include "expr/symbols.h"
#include "memory/heap.h"
#include "run/convert.h"
#include "run/report.h"
#include "run/state.h"
#include "run/text.h"
#include "source/source.h"

namespace {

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
        case 'B': run.options.batch_name = copy_option_text(value); break;
        case 'E': run.options.end_frame = option_number(arg); break;
        case 'F': run.options.first_frame = option_number(arg); break;
        case 'G':
            run.options.picture = true;
            run.options.picture_name = copy_option_text(value);
            break;
        case 'L': run.options.last_frame = option_number(arg); break;
        case 'M': run.options.memory_checking = true; break;
        case 'N': run.options.write_output = false; break;
        case 'O': run.options.output_name = copy_option_text(value); break;
        case 'P': run.options.echo_source = true; break;
        case 'S': run.options.step = option_number(arg); break;
        case 'T': run.options.trace_lines = true; break;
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

int run_sequence(int argc, char** argv) {
    if (answer_help(argc, argv)) return 0;
    if (argc < 2) {
        print_error("You must specify a command file name as the first argument.");
        abort_run(1);
    }
    run.command_file_name = argv[1];
    add_default_extension(run.command_file_name, "lmo");

    std::FILE* command_file = open_source_file(run.command_file_name.c_str());
    if (!command_file) {
        print_error("Unable to open command file: " + run.command_file_name);
        abort_run(1);
    }
    source_open(command_file);

    run.listing_file_name = make_listing_name(run.command_file_name);
    // A command file named like its own listing (t.LST) would be emptied by
    // the open below; both names may also reach the same file by other paths.
    std::error_code same_error;
    if (std::filesystem::equivalent(run.listing_file_name, run.command_file_name, same_error)) {
        print_error("Listing file would replace the command file: " + run.command_file_name);
        abort_run(1);
    }
    run.listing_file = open_written_file(run.listing_file_name.c_str());
    if (!run.listing_file) print_error("Unable to open listing file: " + run.listing_file_name);

    console_and_listing(strprintf("Lumoscape (LUMO) version %3.1f\n", PROGRAM_VERSION));
    if (argc > 2) parse_options(argc, argv);
    // The picture is named after the listing (or by /G=), so a command file
    // called z.svg would be replaced by its own picture at the end of the run.
    if (run.options.picture && std::filesystem::equivalent(motion_picture_name(), run.command_file_name, same_error)) {
        print_error("Picture file would replace the command file: " + run.command_file_name);
        end_run(1);
    }
    // The listing stays open to the end, so a picture written over it would
    // interleave the two.
    if (run.options.picture && std::filesystem::equivalent(motion_picture_name(), run.listing_file_name, same_error)) {
        print_error("Picture file would replace the listing file: " + run.listing_file_name);
        end_run(1);
    }
    console_write("\nCompiling...\n");
    listing_write("Compiling...\n");

    predefine_variables();

    // Each statement is translated as soon as it is compiled, which keeps a
    // big command file's memory to its program and its lines.
    ProgramBuilder program(current_program());
    Instruction* code = compile_program([&](Instruction* first, Instruction* end) { program.add(first, end); });
    if (!code && run.error_count < INT16_MAX) run.error_count = static_cast<int16_t>(run.error_count + 1);

    if (run.options.first_frame >= 0) run.sym_firstframe->value = run.options.first_frame;
    if (run.options.last_frame >= 0) run.sym_lastframe->value = run.options.last_frame;
    if (run.options.step >= 0) run.sym_stepinc->value = run.options.step;

    if (run.error_count == 0) setup_output_files();
    heap_check();
    if (run.error_count == 0) {
        seed_random(to_i32(run.sym_srand->value));
        if (run.options.picture) start_motion_picture();
        program.finish();
        execute_program();
        if (run.options.picture) write_motion_picture();
    }
    // The status is 1 when anything above reported an error. The normal end
    // returns rather than unwinds: a statically linked program's first
    // unwinding sorts the table of every function's unwinding entries,
    // which costs a short run a third of its time.
    return finish_run(0);
}

}  // namespace

void predefine_variables() {
    run.sym_curframe = predefine("curframe", 0.0);
    run.sym_firstframe = predefine("firstframe", 1.0);
    run.sym_lastframe = predefine("lastframe", 999999.0);
    run.sym_stepinc = predefine("stepinc", 1.0);
    run.sym_srand = predefine("srand", 1.0);
}

void reset_run_state() {
    // The heap first: it gives back every block of the run, whichever
    // checking mode the run allocated them in.
    heap_reset();
    release_program();
    run = RunState{};
    run.field_characters_left = host.field_budget;
    run.at_end = {close_files_at_end, heap_check};
    clear_float_faults();
}

int run_lumo(int argc, char** argv) {
    reset_run_state();
    int status = 0;
    try {
        try {
            status = run_sequence(argc, argv);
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
