// Running the generated code, the runtime error report and the run's
// arithmetic-fault check.
#include <cfenv>
#include <cstring>

#include "driver/driver.h"
#include "driver/output_setup.h"
#include "exec/exec.h"
#include "exec/program.h"
#include "io/datafiles.h"
#include "source/source.h"

SourceLine* current_line = nullptr;
bool in_epilog = false;
std::FILE* output_file = nullptr;

namespace {

constexpr size_t QUOTED_LINE_LENGTH = 70;

// A line as error reports quote it: without its leading blanks and tabs, cut
// to 70 characters.
std::string quoted_text(const SourceLine* line) {
    const char* text = line->text ? line->text : "";
    while (*text == ' ' || *text == '\t') text++;
    return std::string(text, strnlen(text, QUOTED_LINE_LENGTH));
}

[[noreturn]] void report_float_fault(int raised) {
    std::feclearexcept(FE_ALL_EXCEPT);
    if (raised & FE_OVERFLOW) runtime_error("Floating point error: overflow");
    if (raised & FE_DIVBYZERO) runtime_error("Floating point error: division by zero");
    runtime_error("Floating point error: invalid operation");
}

}  // namespace

void clear_float_faults() { std::feclearexcept(FE_ALL_EXCEPT); }

void check_float_faults() {
    int raised = std::fetestexcept(FE_OVERFLOW | FE_DIVBYZERO | FE_INVALID);
    if (raised) [[unlikely]]
        report_float_fault(raised);
}

void runtime_error(const std::string& message) {
    if (current_line) {
        console_and_listing(strprintf("\n%4d: %s\n", current_line->number, quoted_text(current_line).c_str()));
        console_and_listing("--> Error: " + message + "\n");
        console_and_listing(strprintf("--> Error occurred while executing line %d\n", current_line->number));
    } else if (current_source_line) {
        // Reached while compiling (a bfile name, a constant being folded):
        // reported as the compiler reports, at the line being read.
        if (!echo_source)
            console_and_listing(
                strprintf("\n%4d: %s\n", current_source_line->number, quoted_text(current_source_line).c_str()));
        console_and_listing("--> Error: " + message + "\n");
        console_and_listing(strprintf("--> Error occurred on line %d\n", current_source_line->number));
    } else {
        console_and_listing("--> Error: " + message + "\n");
    }
    end_run(1);
}

void write_error(const std::string& file_name) { runtime_error("Unable to write file: " + file_name); }

void close_output_file() {
    if (!close_checked(output_file)) write_error(output_name);
}

void close_run_files() {
    close_output_file();
    if (!close_checked(batch_file)) write_error(batch_name);
    close_data_files(write_error);
}

void close_files_at_end() {
    auto report = [](const std::string& file_name) { print_error("Unable to write file: " + file_name); };
    if (!close_checked(output_file)) report(output_name);
    if (!close_checked(batch_file)) report(batch_name);
    close_data_files(report);
}

// The cells run as the program they translate into (exec/program.cpp).
void execute_code(Instruction* start) {
    console_and_listing("Executing...\n\n");
    // Compilation checks its own faults as they arise; nothing it left in the
    // status flags may be blamed on the first statement that runs.
    clear_float_faults();
    run_program(start);
}

void reset_executor() {
    if (output_file) std::fclose(output_file);
    output_file = nullptr;
    current_line = nullptr;
    in_epilog = false;
    frame_counter = 0;
    frames_generated = 0;
    std::string().swap(output_name);  // no heap block stays behind
    subst_char = DEFAULT_SUBST_CHAR;
    release_program();
}
