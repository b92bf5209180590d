// Statement parser and declarations.
#pragma once
#include <cstdint>

#include "run/state.h"

struct Instruction;
struct Token;

constexpr int MAX_STATEMENT_NESTING = 1000;
constexpr int MAX_ARRAY_SIZE = 8000;

void compile_statement();
void compile_block();
void skip_statement();
void compile_declaration(Token* keyword);
double parse_constant();
