// Text substitution: fields between two substitution characters become a
// variable's value, the frame number or the name of one of the run's files.
// It reads the symbol table, so the compiler can expand file names while it
// compiles and the executor can expand formats and names while it runs.
#pragma once
#include <string>

// Expands substitution fields of source.
std::string substitute_text(const char* source);
