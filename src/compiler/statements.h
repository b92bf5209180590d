// Statement compiler and declarations: the command file into generated cells.
#pragma once
#include <cstdint>
#include <functional>

#include "run/state.h"
#include "source/source.h"

struct Instruction;

constexpr int MAX_STATEMENT_NESTING = 1000;
constexpr int MAX_ARRAY_SIZE = 8000;

// Receives each top-level statement once it is compiled: its cells from
// first up to end, the cell where the next statement will begin.
using StatementDone = std::function<void(Instruction* first, Instruction* end)>;

// Compiles the whole command file; null when any compile error was reported.
// With statement_done, each top-level statement is handed on as soon as it
// is complete (while no error has been reported), and the cells are no
// longer the whole program.
Instruction* compile_program(const StatementDone& statement_done = nullptr);
void compile_statement();
void compile_block();
void skip_statement();
void compile_declaration(TokenRef keyword);
double parse_constant();
