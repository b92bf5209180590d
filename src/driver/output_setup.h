// Names of the run's files, settled between compilation and execution.
#pragma once
#include <cstdio>
#include <string>

extern std::string command_base_name;
extern std::string output_pattern;
extern std::string batch_name;
extern std::FILE* batch_file;

void setup_output_files();
void reset_output_setup();
