// Executor: the cell loop, frame advance, expression evaluation.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

// The executor expands output file names and formats as it runs.
#include "expr/substitute.h"

struct ExprNode;
struct Instruction;
struct SourceLine;

void execute_code(Instruction* start);
// The stop cell's closing of the output, batch and data files.
void close_run_files();
// Closes the current frame's output file (next frame, epilog, stop).
void close_output_file();
// Closes whatever run files are still open when a run ends; what they lost is
// reported without a source line, as the run is already ending.
void close_files_at_end();

void advance_frame();
bool frame_is_selected();

double evaluate_expr(ExprNode* node);
double* lvalue_address(ExprNode* node);

// Chooses the evaluation routine of every node of a finished tree and records
// in the root's exec_info whether the tree can raise an arithmetic fault.
// execute_code does this the first time a tree runs; the tree must not change
// afterwards. Unprepared trees evaluate the same way, only more slowly.
void prepare_tree(ExprNode* root);
constexpr uint8_t EXEC_MAY_FAULT = 1 << 0;

