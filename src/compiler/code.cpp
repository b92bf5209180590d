// Generated code: cells appended block by block, each full block linked to
// the next by a jump in its last cell.
#include "compiler/code.h"

#include "compiler/diagnostics.h"
#include "compiler/statements.h"
#include "memory/heap.h"
#include "source/source.h"

Instruction* code_start = nullptr;
Instruction* emit_position = nullptr;
int block_cell_count = 0;

namespace {

// Blocks are cleared so that the unused cells of the last block hold no
// stray opcodes.
Instruction* new_block() {
    CodeBlock* block = static_cast<CodeBlock*>(heap_alloc(MEM_CODE, sizeof(CodeBlock)));
    zero_fill(block, static_cast<long>(sizeof(CodeBlock)));
    return block->cells;
}

}  // namespace

// program: { statement } end_of_input
Instruction* compile_program() {
    compile_error_count = 0;
    loop_depth = 0;

    Instruction* first = new_block();
    code_start = first;
    emit_position = first;
    block_cell_count = 0;

    for (;;) {
        compile_statement();
        Token* token = next_token();
        push_back_token(token);
        if (token->kind == TK_EOF) break;
    }
    emit_instruction(OP_STOP, nullptr, nullptr);

    if (compile_error_count != 0) {
        heap_free(first);
        code_start = nullptr;
        emit_position = nullptr;
        return nullptr;
    }
    return code_start;
}

Instruction* emit_instruction(Opcode opcode, void* operand1, void* operand2) {
    Instruction* cell = emit_position;
    cell->opcode = opcode;
    cell->operand1 = operand1;
    cell->operand2 = operand2;
    emit_position++;
    block_cell_count++;

    // The link is written as soon as a block fills up, so emit_position never
    // names a link cell and every jump target taken from it is an ordinary cell.
    if (block_cell_count == ORDINARY_CELLS) {
        Instruction* next = new_block();
        block_cell_count = 0;
        emit_position->opcode = OP_JUMP;
        emit_position->operand1 = next;
        emit_position->operand2 = nullptr;
        emit_position = next;
    }
    return cell;
}

Instruction* emit_line_marker(Token* token) {
    return emit_instruction(OP_LINE, token ? token->line : nullptr, nullptr);
}

void reset_compiler() {
    code_start = nullptr;
    emit_position = nullptr;
    block_cell_count = 0;
}
