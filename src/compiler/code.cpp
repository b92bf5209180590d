// Generated code: cells appended block by block, each full block linked to
// the next by a jump in its last cell.
#include "compiler/code.h"

#include "compiler/statements.h"
#include "memory/heap.h"
#include "run/state.h"
#include "source/source.h"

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
    run.compile_error_count = 0;
    run.loop_depth = 0;

    Instruction* first = new_block();
    run.code_start = first;
    run.emit_position = first;
    run.block_cell_count = 0;

    for (;;) {
        compile_statement();
        Token* token = next_token();
        push_back_token(token);
        if (token->kind == TK_EOF) break;
    }
    emit_instruction(OP_STOP, nullptr, nullptr);

    if (run.compile_error_count != 0) {
        heap_free(first);
        run.code_start = nullptr;
        run.emit_position = nullptr;
        return nullptr;
    }
    return run.code_start;
}

Instruction* emit_instruction(Opcode opcode, void* operand1, void* operand2) {
    Instruction* cell = run.emit_position;
    cell->opcode = opcode;
    cell->operand1 = operand1;
    cell->operand2 = operand2;
    run.emit_position++;
    run.block_cell_count++;

    // The link is written as soon as a block fills up, so emit_position never
    // names a link cell and every jump target taken from it is an ordinary cell.
    if (run.block_cell_count == ORDINARY_CELLS) {
        Instruction* next = new_block();
        run.block_cell_count = 0;
        run.emit_position->opcode = OP_JUMP;
        run.emit_position->operand1 = next;
        run.emit_position->operand2 = nullptr;
        run.emit_position = next;
    }
    return cell;
}

Instruction* emit_line_marker(Token* token) {
    return emit_instruction(OP_LINE, token ? token->line : nullptr, nullptr);
}
