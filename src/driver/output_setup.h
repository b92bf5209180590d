// Names of the run's files, settled between compilation and execution.
#pragma once

void setup_output_files();
