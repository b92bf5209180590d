// Temporary weak placeholders so the tree links while subsystems are built.
// Each real definition overrides its placeholder; this file goes away once
// every subsystem is in.
#include <string>
#include <cstdio>
#include "memory/heap.h"
#include "driver/driver.h"
#include "driver/output_setup.h"
#include "source/source.h"
#include "compiler/code.h"
#include "compiler/diagnostics.h"
#include "compiler/statements.h"
#include "expr/expr.h"
#include "expr/symbols.h"
#include "expr/functions.h"
#include "exec/exec.h"
#include "io/datafiles.h"
#include "io/writing.h"
#include "io/format.h"
#include "builtins/builtins.h"
#include "builtins/interp.h"
#include "builtins/numeric.h"

// Marks each definition below as weak (a GCC/Clang attribute). When no strong definition of the
// same name is linked in, the linker keeps the weak one, and its fixed return value is what
// callers get.
#define W __attribute__((weak))

// driver/output_setup
W std::string command_base_name;
W std::string output_pattern;
W std::string batch_name;
W std::FILE* batch_file;
// Both setup hooks do nothing, so the output names and batch file above keep their
// zero-initialized values.
W void setup_output_files() {}
W void reset_output_setup() {}

// source
W SourceLine* source_lines_head;
W SourceLine* source_lines_tail;
W SourceLine* current_source_line;
// Closes the file it is handed because no reader takes it over here, matching the header's rule
// that the reader owns the file; a null file is skipped.
W void source_open(std::FILE* f) { if (f) std::fclose(f); }
// Returns END_OF_INPUT on the first call, so any lexer loop ends before it reads a character.
W int next_char(SourceLine**) { return END_OF_INPUT; }
W void unget_char(int, SourceLine*) {}
// Each call allocates a new MEM_TOKEN token whose only set field is its TK_EOF kind; the caller
// releases it through free_token.
W Token* next_token() { Token* t = heap_new<Token>(MEM_TOKEN); t->kind = TK_EOF; return t; }
W void push_back_token(Token*) {}
// Forwards to next_token, so the lexer entry also yields only EOF tokens.
W Token* scan_token() { return next_token(); }
// Frees the token's text block, if it has one, before the token itself; a null token does nothing.
W void free_token(Token* t) { if (t) { if (t->text) heap_free(t->text); heap_free(t); } }
W void reset_source() {}

// compiler
W Instruction* code_start;
W Instruction* emit_position;
W int block_cell_count;
W int16_t compile_error_count;
W int16_t loop_depth;
W Instruction* compile_program() { return nullptr; }
W Instruction* emit_instruction(Opcode, void*, void*) { return nullptr; }
W Instruction* emit_line_marker(Token*) { return nullptr; }
W void reset_compiler() {}
// Both error reporters only count, so compile_error_count still rises once per reported error even
// though nothing is printed.
W void report_line_error(SourceLine*, const std::string&) { compile_error_count++; }
W void report_token_error(Token*, const std::string&) { compile_error_count++; }
W void compile_statement() {}
W void compile_block() {}
W void skip_statement() {}
W void compile_declaration(Token*) {}
W double parse_constant() { return 0.0; }
W void reset_statements() {}

// expr
W bool expr_error_flag;
W ExprNode* new_node() { return heap_new<ExprNode>(MEM_NODE); }
W void free_node(ExprNode* n) { if (n) heap_free(n); }
W void free_tree(ExprNode* n) { if (n) heap_free(n); }
W ExprNode* compile_expression() { return nullptr; }
W ExprNode* compile_assignment_expression() { return nullptr; }
W ExprNode* next_node() { return nullptr; }
W void push_back_node(ExprNode*) {}
// Sets expr_error_flag, so callers that test the flag still see that an error happened.
W void expression_error(ExprNode*, const std::string&) { expr_error_flag = true; }
W void parse_variable_ref(ExprNode*) {}
W void parse_call(ExprNode*) {}
W ExprNode* parse_assignment_level() { return nullptr; }
W ExprNode* fold_constants(ExprNode* n) { return n; }
W ExprNode* fold_call(ExprNode* n) { return n; }
W void reset_expression_parser() {}
W Symbol* symbol_list;
W Symbol* find_symbol(const char*) { return nullptr; }
W Symbol* create_symbol(const char*) { return heap_new<Symbol>(MEM_SYMBOL); }
// Creates a new symbol on every call without a lookup, so two references to one name get two
// different symbols.
W Symbol* resolve_variable(const char* n) { return create_symbol(n); }
W void reset_symbols() {}
// A zero-filled table, and find_builtin returns null for any name, so no call resolves to a
// builtin.
W extern const BuiltinFunction builtin_functions[BUILTIN_FUNCTION_COUNT] = {};
W const BuiltinFunction* find_builtin(const char*) { return nullptr; }

// exec
W SourceLine* current_line;
W bool in_epilog;
W std::FILE* output_file;
W int32_t frame_counter;
W int32_t frames_generated;
W std::string output_name;
// Starts at DEFAULT_SUBST_CHAR, as the executor's own variable would.
W char subst_char = DEFAULT_SUBST_CHAR;
W void execute_code(Instruction*) {}
// Ends the run with status 1 on the first runtime error.
W void runtime_error(const std::string&) { end_run(1); }
W void close_run_files() {}
W void check_float_faults() {}
W void clear_float_faults() {}
W void advance_frame() {}
// Always false, so no frame counts as selected.
W bool frame_is_selected() { return false; }
W double evaluate_expr(ExprNode*) { return 0.0; }
W double* lvalue_address(ExprNode*) { return nullptr; }
// Returns the text unchanged; format_values likewise returns its format string and ignores the
// values.
W std::string substitute_text(const char* s) { return s; }
W void reset_executor() {}

// io
W DataFileSlot data_files[DATA_FILE_SLOTS + 1];
W double open_data_file(ExprNode*) { return 0.0; }
W double create_data_file(ExprNode*) { return 0.0; }
W double close_data_file(int16_t) { return 1.0; }
// Always 0, so a loop that reads records while more_data is nonzero never runs.
W int more_data(int16_t) { return 0; }
W double read_data_record(ExprNode*) { return 0.0; }
W double scan_number(const char**) { return 0.0; }
W void close_data_files() {}
W void reset_data_files() {}
W double write_formatted(int16_t, ExprNode*, const double*, int) { return 1.0; }
W std::string format_values(const char* f, const double*, int) { return f; }

// builtins
W double call_builtin(ExprNode*) { return 0.0; }
W void seed_random(int32_t) {}
W int next_random() { return 0; }
W double interpolate_points(ExprNode*) { return 0.0; }
W double interpolate_frames(ExprNode*) { return 0.0; }
W double linear_interpolate(double, const double*, const double*, int) { return 0.0; }
W void spline_second_derivatives(const double*, const double*, int, double*) {}
W double splint(const double*, const double*, const double*, int, double) { return 0.0; }
W double reciprocal_gamma(double) { return 0.0; }
W double gammln(double) { return 0.0; }
W double betai(double, double, double) { return 0.0; }
W double beta_continued_fraction(double, double, double) { return 0.0; }
W double gammp(double, double) { return 0.0; }
W double gser(double, double) { return 0.0; }
W double gcf(double, double) { return 0.0; }
W double chebyshev_t(int16_t, double) { return 0.0; }
W double elliptic_f(double, double) { return 0.0; }
W double elliptic_e(double, double) { return 0.0; }
W double complete_elliptic_k(double) { return 0.0; }
W double complete_elliptic_e(double) { return 0.0; }
W double general_incomplete_elliptic(double, double, double, double) { return 0.0; }
W double general_complete_elliptic(double, double, double) { return 0.0; }
W double error_function(double) { return 0.0; }
W double normal_area(double) { return 0.0; }
W double normal_density(double, double, double) { return 0.0; }
