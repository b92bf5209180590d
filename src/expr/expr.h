// Expression trees and the expression parser.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "builtins/constants.h"
#include "memory/heap.h"
#include "source/source.h"

struct SourceLine;
struct Symbol;

enum NodeKind : uint8_t {
    ND_NONE = 0,  // a node made after an error, with no token read
    ND_NAME = 1,
    ND_VARIABLE = 2,
    ND_CONSTANT = 3,
    ND_CALL = 4,
    ND_ADD = 5,
    ND_SUB = 6,
    ND_MUL = 7,
    ND_DIV = 8,
    ND_MOD = 9,
    ND_POW = 10,
    ND_COMMA = 11,
    ND_LPAREN = 12,
    ND_RPAREN = 13,
    ND_NEG = 14,
    ND_END = 15,
    ND_LT = 16,
    ND_LE = 17,
    ND_GT = 18,
    ND_GE = 19,
    ND_EQ = 20,
    ND_NE = 21,
    ND_AND = 22,
    ND_OR = 23,
    ND_NOT = 24,
    ND_ASSIGN = 25,
    ND_ADD_ASSIGN = 26,
    ND_MUL_ASSIGN = 27,
    ND_DIV_ASSIGN = 28,
    ND_SUB_ASSIGN = 29,
    ND_PRE_INC = 30,
    ND_PRE_DEC = 31,
    ND_POST_INC = 32,
    ND_POST_DEC = 33,
    ND_STRING = 34,
    ND_ELEMENT = 35,
    ND_LBRACKET = 36,
    ND_RBRACKET = 37,
};

enum NodeFlag : uint16_t {
    NF_NO_FOLD = 1 << 0,
    NF_STRING_ARGS = 1 << 1,
    NF_TARGET = 1 << 2,
    NF_RAW_ARGS = 1 << 3,
};

constexpr int MAX_EXPRESSION_NESTING = 1000;

// A big command file makes millions of nodes, so the record is kept small:
// pointers first, the one-byte fields packed at the end.
struct ExprNode {
    ExprNode* left;
    ExprNode* right;
    ExprNode* args;
    ExprNode* next_arg;
    SourceLine* line;
    Symbol* symbol;
    // A string literal's text, or the name of a node read from a name that
    // was no variable when read (a call, PI, an undefined name); the node
    // owns it. node_name gives the name of any node read from a name.
    char* text;
    double value;
    // Executor's cache, filled when the tree first runs from the generated
    // code (src/exec/evaluator.cpp): the routine that evaluates this node,
    // chosen from its kind and the kinds of its operands, and EXEC_ bits.
    double (*eval_fn)(ExprNode*);
    NodeKind kind;
    uint8_t func_code;
    uint16_t flags;
    uint8_t exec_info;
};

// The name as written of a node read from a name: the symbol's own name once
// it is a variable (symbols are matched exactly), else the node's text.
const char* node_name(const ExprNode* node);

ExprNode* new_node();
void free_node(ExprNode* node);
void free_tree(ExprNode* node);
// A tree (or a single node read ahead) with its one owner; the whole tree is
// freed when the owner is done with it. A tree stored in a generated cell is
// released into the cell; the translation frees it unless an operation
// evaluates it, and then it stays for the rest of the run.
using TreeRef = HeapRef<ExprNode, free_tree>;
// Sets the node's kind and fields from the token and hands the token back
// (the node keeps nothing of it); a token that cannot continue an expression
// goes back to the lexer instead, the node becomes ND_END and the result is
// null.
TokenRef fill_node_from_token(ExprNode* node, TokenRef token);
// True for PI in any letter case: the constant, never a variable.
bool is_pi_name(const char* name);

// Null after an error, which has been reported.
TreeRef compile_expression();
// Parses one assignment-level expression (no comma operator): declarations.
TreeRef compile_assignment_expression();
TreeRef next_node();
// The node next_node will return, left in the look-ahead slot: most levels
// only look at the next operator to see that it is not theirs.
ExprNode* peek_node();
// Takes the node back: the next next_node returns it.
void push_back_node(TreeRef node);
void expression_error(ExprNode* node, std::string_view message);
// Called for every operator and call node once its operands are in place.
// Folding changes a tree only where some operator or call has nothing but
// constants as operands as written (any constant folding makes starts
// there), so without one the expression skips the fold walk.
void note_constant_operands(const ExprNode* node);
void parse_variable_ref(ExprNode* node);
void parse_call(ExprNode* node);
// Parsing levels shared with call parsing.
TreeRef parse_assignment_level();

// Constant folding.
ExprNode* fold_constants(ExprNode* node);
ExprNode* fold_call(ExprNode* node);
