// Statement compiler and declarations: the command file into generated cells.
#pragma once
#include <cstdint>

#include "run/state.h"
#include "source/source.h"

struct Instruction;

constexpr int MAX_STATEMENT_NESTING = 1000;
constexpr int MAX_ARRAY_SIZE = 8000;

// Compiles the whole command file; null when any compile error was reported.
Instruction* compile_program();
void compile_statement();
void compile_block();
void skip_statement();
void compile_declaration(TokenRef keyword);
double parse_constant();
