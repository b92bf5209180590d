// Executor: the cell loop, frame advance, expression evaluation, substitution.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

struct ExprNode;
struct Instruction;
struct SourceLine;

// Run state.
extern SourceLine* current_line;
extern bool in_epilog;
extern std::FILE* output_file;
extern int32_t frame_counter;
extern int32_t frames_generated;
extern std::string output_name;
extern char subst_char;

constexpr char DEFAULT_SUBST_CHAR = '`';

void execute_code(Instruction* start);
// Quotes the current line (or the line being compiled), prints the message and
// ends the run with status 1.
[[noreturn]] void runtime_error(const std::string& message);
// The runtime error for a write, flush or close of file_name that failed.
[[noreturn]] void write_error(const std::string& file_name);
// The stop cell's closing of the output, batch and data files.
void close_run_files();
// Closes the current frame's output file (next frame, epilog, stop).
void close_output_file();
// Closes whatever run files are still open when a run ends; what they lost is
// reported without a source line, as the run is already ending.
void close_files_at_end();

// Ends the run through runtime_error when an arithmetic fault (overflow,
// division by zero, invalid operation) has happened since the last check, so
// that no infinity or NaN is ever used or written.
void check_float_faults();
void clear_float_faults();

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

// Expands substitution fields of source.
std::string substitute_text(const char* source);

void reset_executor();
