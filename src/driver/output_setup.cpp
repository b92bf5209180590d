// The names of the run's files, settled once the command file has compiled:
// the command file's base name, the output-file pattern and the batch file.
#include "driver/output_setup.h"

#include "driver/driver.h"
#include "driver/text.h"

std::string command_base_name;
std::string output_pattern;
std::string batch_name;
std::FILE* batch_file = nullptr;

namespace {

// The final component of a file name up to its first ".".
std::string base_name_of(const std::string& file_name) {
    size_t start = final_component_start(file_name);
    size_t dot = file_name.find('.', start);
    return file_name.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
}

}  // namespace

void setup_output_files() {
    if (!write_output) return;
    command_base_name = base_name_of(command_file_name);

    if (!option_output_name.empty()) output_pattern = option_output_name;
    if (!output_pattern.empty()) {
        add_default_extension(output_pattern, "INC");
        if (output_pattern.find('#') == std::string::npos)
            print_error("Output file name does not have `###' string in it.");
    }

    if (!option_batch_name.empty()) batch_name = option_batch_name;
    if (!batch_name.empty()) {
        add_default_extension(batch_name, "BAT");
        batch_file = open_written_file(batch_name.c_str());
        if (!batch_file) print_error("Unable to open batch file: " + batch_name);
    }
}

void reset_output_setup() {
    if (batch_file) {
        std::fclose(batch_file);
        batch_file = nullptr;
    }
    // Swapped with empty strings rather than cleared, so that no heap block
    // stays behind in them after a run.
    std::string().swap(command_base_name);
    std::string().swap(output_pattern);
    std::string().swap(batch_name);
}
