#include "driver/driver.h"

#include <cctype>
#include <cstdarg>
#include <cstring>
#include <vector>

#include "builtins/builtins.h"
#include "compiler/code.h"
#include "compiler/statements.h"
#include "driver/output_setup.h"
#include "driver/text.h"
#include "exec/convert.h"
#include "exec/exec.h"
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

std::FILE* open_written_file(const char* name) {
    return std::fopen(host.discard_written_files ? "/dev/null" : name, "w");
}

void console_write(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); }

void listing_write(const std::string& text) {
    if (listing_file) std::fwrite(text.data(), 1, text.size(), listing_file);
}

void console_and_listing(const std::string& text) {
    console_write(text);
    listing_write(text);
}

void print_error(const std::string& message) {
    console_and_listing("--> Error: " + message + "\n");
    // Saturates: a count that wrapped back to zero would let a broken file run.
    if (error_count < INT16_MAX) error_count = static_cast<int16_t>(error_count + 1);
}

namespace {

void close_listing() {
    if (listing_file) {
        std::fclose(listing_file);
        listing_file = nullptr;
    }
}

int16_t option_number(const std::string& text) {
    size_t i = (!text.empty() && text[0] == '=') ? 1 : 0;
    int16_t value = 0;
    for (; i < text.size(); i++) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (!std::isdigit(c)) {
            print_error("Invalid character in option value.");
            end_run(1);
        }
        value = static_cast<int16_t>(value * 10 + (c - '0'));
    }
    return value;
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
        case 'F': option_first_frame = option_number(value); break;
        case 'L': option_last_frame = option_number(value); break;
        case 'M': memory_checking = true; break;
        case 'N': write_output = false; break;
        case 'O': option_output_name = copy_option_text(value); break;
        case 'P': echo_source = true; break;
        case 'S': option_step = option_number(value); break;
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

void run_sequence(int argc, char** argv) {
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
        execute_code(code);
    }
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
    console_and_listing("\nEnd of run.\n");
    if (frame_statements_seen)
        console_and_listing(strprintf("Number of frames generated = %ld\n\n", static_cast<long>(frames_generated)));
    heap_check();
    close_listing();
    throw RunEnd{status};
}

void abort_run(int status) {
    close_listing();
    throw RunEnd{status};
}

void reset_run_state() {
    close_listing();
    command_file_name.clear();
    listing_file_name.clear();
    error_count = 0;
    option_first_frame = option_last_frame = option_step = -1;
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
    reset_output_setup();
    reset_data_files();
    clear_float_faults();
    heap_reset();
}

int run_lumo(int argc, char** argv) {
    reset_run_state();
    int status = 0;
    try {
        run_sequence(argc, argv);
    } catch (const RunEnd& end) {
        status = end.status;
    }
    std::fflush(stdout);
    reset_run_state();
    return status;
}
