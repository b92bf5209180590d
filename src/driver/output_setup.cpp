// The names of the run's files, settled once the command file has compiled:
// the command file's base name, the output-file pattern and the batch file.
#include "driver/output_setup.h"

#include "run/report.h"
#include "run/state.h"
#include "run/text.h"

namespace {

// The final component of a file name up to its first ".".
std::string base_name_of(const std::string& file_name) {
    size_t start = final_component_start(file_name);
    size_t dot = file_name.find('.', start);
    return file_name.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
}

}  // namespace

void setup_output_files() {
    if (!run.options.write_output) return;
    run.command_base_name = base_name_of(run.command_file_name);

    if (!run.options.output_name.empty()) run.output_pattern = run.options.output_name;
    if (!run.output_pattern.empty()) {
        add_default_extension(run.output_pattern, "INC");
        if (run.output_pattern.find('#') == std::string::npos)
            print_error("Output file name does not have `###' string in it.");
    }

    if (!run.options.batch_name.empty()) run.batch_name = run.options.batch_name;
    if (!run.batch_name.empty()) {
        add_default_extension(run.batch_name, "BAT");
        run.batch_file = open_written_file(run.batch_name.c_str());
        if (!run.batch_file) print_error("Unable to open batch file: " + run.batch_name);
    }
}
