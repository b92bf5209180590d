#include "io/writing.h"

#include <cstdio>
#include <string>

#include "exec/exec.h"
#include "expr/expr.h"
#include "expr/substitute.h"
#include "io/datafiles.h"
#include "run/format.h"
#include "run/report.h"
#include "run/state.h"

namespace {

// Outside the frames that are generated, the files receive nothing.
bool writing_allowed() { return run.frame_counter == 0 || run.in_epilog || frame_is_selected(); }

}  // namespace

double write_formatted(int16_t destination, ExprNode* call, const double* values, int count) {
    // A fault in the argument values ends the run before anything is written,
    // so no infinity or NaN ever reaches the output.
    check_float_faults();

    bool to_data_file = destination >= 0;
    if (count < 1 || (to_data_file && count < 2)) runtime_error("Function has too few arguments");
    ExprNode* format_arg = to_data_file ? call->args->next_arg : call->args;
    if (!format_arg || format_arg->kind != ND_STRING || !format_arg->text)
        runtime_error("Invalid arguments to function");

    int first_value = to_data_file ? 2 : 1;
    double format_args[FORMAT_VALUE_COUNT] = {};
    for (int i = 0; i < FORMAT_VALUE_COUNT && first_value + i < count; i++) format_args[i] = values[first_value + i];

    std::string format = substitute_text(format_arg->text);

    if (destination == DEST_CONSOLE) {
        console_and_listing(format_values(format.c_str(), format_args, FORMAT_VALUE_COUNT));
        return 1.0;
    }
    // Without output (/N) there is no batch file at all, so BWRITE stays silent.
    if (destination == DEST_BATCH && !run.options.write_output) return 1.0;
    if (!writing_allowed()) return 1.0;

    File* file = nullptr;  // the run's handle, so that a failed file is let go
    const std::string* file_name = nullptr;
    switch (destination) {
    case DEST_BATCH:
        if (!run.batch_file) runtime_error("BWRITE statement but no batch file.");
        file = &run.batch_file;
        file_name = &run.batch_name;
        break;
    case DEST_OUTPUT:
        if (run.in_epilog) runtime_error("OWRITE statement executed after EPILOG");
        if (!run.output_file) runtime_error("OWRITE statement but no output file.");
        file = &run.output_file;
        file_name = &run.output_name;
        break;
    default: {
        if (destination < 1 || destination > DATA_FILE_SLOTS) runtime_error("Invalid file number");
        DataFileSlot& slot = run.data_files[destination];
        if (!slot.handle) runtime_error("Attempt to write to an unopened file");
        if (!(slot.flags & SLOT_WRITE)) runtime_error("Attempt to write to file opened with OPEN");
        file = &slot.handle;
        file_name = &slot.name;
        break;
    }
    }
    if (!write_checked(file->get(), format_values(format.c_str(), format_args, FORMAT_VALUE_COUNT))) {
        // Reported once, here: the end of the run must not report it again.
        file->reset();
        write_error(*file_name);
    }
    return 1.0;
}
