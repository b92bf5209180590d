// Statement parser and declarations.
#pragma once
#include <cstdint>

struct Instruction;
struct Token;

constexpr int MAX_LOOP_DEPTH = 29;
constexpr int MAX_STATEMENT_NESTING = 1000;
constexpr int MAX_ARRAY_SIZE = 8000;

struct LoopContext {
    Instruction* break_list;
    Instruction* continue_list;
};

extern int16_t loop_depth;

void compile_statement();
void compile_block();
void skip_statement();
void compile_declaration(Token* keyword);
double parse_constant();

void reset_statements();
