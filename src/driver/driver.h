// Run driver: the command line and the run sequence.
#pragma once

constexpr double PROGRAM_VERSION = 2.0;

// The whole run of one command line; returns the exit status.
int run_lumo(int argc, char** argv);

// Creates the predefined variables (curframe, firstframe, lastframe, stepinc,
// srand) with their starting values.
void predefine_variables();

// Clears all run state of every subsystem so another run can start.
void reset_run_state();
