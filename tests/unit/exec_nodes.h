// Hand-built expression trees, lines and cells for the executor's tests, and
// a fixture that gives every test a clean run state with the predefined
// variables.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "compiler/code.h"
#include "driver/driver.h"
#include "exec/exec.h"
#include "expr/expr.h"
#include "expr/symbols.h"
#include "memory/heap.h"
#include "run_capture.h"
#include "source/source.h"

namespace exec_nodes {

inline ExprNode* num(double value) {
    ExprNode* n = new_node();
    n->kind = ND_CONSTANT;
    n->value = value;
    return n;
}

inline ExprNode* ref(Symbol* symbol) {
    ExprNode* n = new_node();
    n->kind = ND_VARIABLE;
    n->symbol = symbol;
    return n;
}

inline ExprNode* elem(Symbol* array, ExprNode* subscript) {
    ExprNode* n = new_node();
    n->kind = ND_ELEMENT;
    n->symbol = array;
    n->right = subscript;
    return n;
}

inline ExprNode* node(NodeKind kind, ExprNode* left = nullptr, ExprNode* right = nullptr) {
    ExprNode* n = new_node();
    n->kind = kind;
    n->left = left;
    n->right = right;
    return n;
}

inline ExprNode* bin(NodeKind kind, ExprNode* left, ExprNode* right) { return node(kind, left, right); }
inline ExprNode* un(NodeKind kind, ExprNode* operand) { return node(kind, nullptr, operand); }

inline ExprNode* as_target(ExprNode* n) {
    n->flags |= NF_TARGET;
    return n;
}

// An assignment form: target (flagged) and right operand.
inline ExprNode* assign(NodeKind kind, ExprNode* target, ExprNode* right) {
    return node(kind, as_target(target), right);
}

// ++ and -- in either position.
inline ExprNode* step(NodeKind kind, ExprNode* target) { return node(kind, as_target(target)); }

inline Symbol* scalar(const char* name, double value = 0.0) {
    Symbol* s = create_symbol(name);
    s->value = value;
    return s;
}

inline Symbol* array(const char* name, int16_t count) {
    Symbol* s = create_symbol(name);
    s->element_count = count;
    s->elements = static_cast<double*>(heap_alloc(MEM_ARRAY, sizeof(double) * static_cast<size_t>(count)));
    zero_fill(s->elements, static_cast<long>(sizeof(double) * static_cast<size_t>(count)));
    return s;
}

inline SourceLine* line(int number, const char* text) {
    return new_source_line(number, text, std::strlen(text));
}

// Generated code built cell by cell; cells live as long as the test.
class Cells {
public:
    Cells() { cells_.reserve(256); }
    Instruction* add(Opcode opcode, void* operand1 = nullptr, void* operand2 = nullptr) {
        cells_.push_back(Instruction{opcode, operand1, operand2});
        return &cells_.back();
    }
    // The address cell i has or will have (for jumps ahead).
    Instruction* at(size_t i) { return cells_.data() + i; }
    size_t size() const { return cells_.size(); }
    Instruction* start() { return cells_.data(); }

private:
    std::vector<Instruction> cells_;
};

using ExecTest = RunStateTest;

}  // namespace exec_nodes
