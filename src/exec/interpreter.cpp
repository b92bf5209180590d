// Running the generated code and closing the run's files.
#include "exec/exec.h"
#include "exec/program.h"
#include "io/datafiles.h"
#include "run/report.h"
#include "run/state.h"

void close_output_file() {
    if (!close_checked(run.output_file)) write_error(run.output_name);
}

void close_run_files() {
    close_output_file();
    if (!close_checked(run.batch_file)) write_error(run.batch_name);
    close_data_files(write_error);
}

void close_files_at_end() {
    auto report = [](const std::string& file_name) { print_error("Unable to write file: " + file_name); };
    if (!close_checked(run.output_file)) report(run.output_name);
    if (!close_checked(run.batch_file)) report(run.batch_name);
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
