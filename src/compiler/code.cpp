// Generated code: cells appended block by block, each full block linked to
// the next by a jump in its last cell.
#include "compiler/code.h"

#include "memory/heap.h"
#include "run/state.h"
#include "source/source.h"

// Blocks are cleared so that the unused cells of the last block hold no
// stray opcodes.
Instruction* new_block() {
    CodeBlock* block = static_cast<CodeBlock*>(heap_alloc(MEM_CODE, sizeof(CodeBlock)));
    zero_fill(block, static_cast<long>(sizeof(CodeBlock)));
    return block->cells;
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
        // Cells used again after a statement was handed on keep their link
        // to the next block.
        Instruction* next = run.emit_position->opcode == OP_JUMP && run.emit_position->operand1
                                ? static_cast<Instruction*>(run.emit_position->operand1)
                                : new_block();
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
