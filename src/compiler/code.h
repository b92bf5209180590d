// Generated code: cells of {opcode, operand1, operand2} stored in blocks of 99
// cells plus a link jump to the next block.
#pragma once
#include <cstdint>

struct ExprNode;
struct SourceLine;
struct Token;

enum Opcode : uint8_t {
    OP_JUMP_IF_FALSE = 2,
    OP_JUMP = 3,
    OP_LINE = 5,
    OP_STOP = 6,
    OP_NEXTFRAME = 12,
    OP_EPILOG = 14,
    OP_EXPR = 19,
};

struct Instruction {
    Opcode opcode;
    void* operand1;  // ExprNode*, SourceLine* or Instruction*, by opcode
    void* operand2;  // Instruction* for OP_JUMP_IF_FALSE and pending jump lists
};

constexpr int CELLS_PER_BLOCK = 100;  // 99 ordinary cells and the link cell
constexpr int ORDINARY_CELLS = 99;

struct CodeBlock {
    Instruction cells[CELLS_PER_BLOCK];
};

// A new block of cleared cells from the guarded heap; its first cell.
Instruction* new_block();
Instruction* emit_instruction(Opcode opcode, void* operand1, void* operand2);
Instruction* emit_line_marker(Token* token);
