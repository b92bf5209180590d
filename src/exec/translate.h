// The run's program: the generated code translated, when execution starts,
// into one flat array of operations (exec/translate.cpp) that the run loop
// steps through (exec/vm.cpp).
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <type_traits>
#include <utility>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "expr/expr.h"

struct Instruction;
struct SourceLine;

// Every operation of the run loop, in the order of its codes: the enum, the
// run loop's dispatch table and the names of the dump are all made from this
// one list. The translation relies on the order within the groups of jumps
// (ranges, and an IF form at a fixed distance from each UNLESS form).
// Operands: *dst = f(*a, *b) unless said otherwise.
#define VM_OPERATIONS(X)                                                      \
    /* Control: line markers, jumps, and the cells without a tree. */        \
    X(LINE)                                                                   \
    X(JUMP)                                                                   \
    X(JUMP_IF_ZERO)     /* to target when *a is 0.0 */                        \
    X(JUMP_UNLESS_LT)   /* to target unless *a < *b */                        \
    X(JUMP_UNLESS_LE)                                                         \
    X(JUMP_UNLESS_GT)                                                         \
    X(JUMP_UNLESS_GE)                                                         \
    X(JUMP_UNLESS_EQ)                                                         \
    X(JUMP_UNLESS_NE)                                                         \
    X(JUMP_IF_NONZERO)  /* the same tests the other way round (loop bottoms) */ \
    X(JUMP_IF_LT)                                                             \
    X(JUMP_IF_LE)                                                             \
    X(JUMP_IF_GT)                                                             \
    X(JUMP_IF_GE)                                                             \
    X(JUMP_IF_EQ)                                                             \
    X(JUMP_IF_NE)                                                             \
    X(STOP)                                                                   \
    X(NEXTFRAME)                                                              \
    X(EPILOG)                                                                 \
    X(BAD_OPCODE)       /* number: the cell's opcode */                       \
    X(CHECK_FAULTS)                                                           \
    /* Values. */                                                             \
    X(MOVE)                                                                   \
    X(ADD)                                                                    \
    X(SUB)                                                                    \
    X(MUL)                                                                    \
    X(DIV)                                                                    \
    X(MOD)                                                                    \
    X(POW)                                                                    \
    X(LT)                                                                     \
    X(LE)                                                                     \
    X(GT)                                                                     \
    X(GE)                                                                     \
    X(EQ)                                                                     \
    X(NE)                                                                     \
    X(AND)                                                                    \
    X(OR)                                                                     \
    X(NEG)                                                                    \
    X(NOT)                                                                    \
    X(CALL)             /* node: the call */                                  \
    X(TREE)             /* node: any subtree, left to the evaluator */        \
    X(ELEMENT)          /* node: the element; a: the subscript */             \
    /* Stores into a variable at dst. */                                      \
    X(ADD_TO)                                                                 \
    X(SUB_FROM)                                                               \
    X(MUL_BY)                                                                 \
    X(DIV_BY)                                                                 \
    X(STEP_UP)                                                                \
    X(STEP_DOWN)                                                              \
    X(POST_UP)          /* *dst = *var, then *var + 1 (var: b) */             \
    X(POST_DOWN)                                                              \
    /* Stores into an element: node: the element (in the VM_OPERAND after \
       it), form: the node kind of the assignment form, a: the right        \
       operand, b: the subscript, dst: the value. */                          \
    X(ELEMENT_FORM)                                                           \
    X(ELEMENT_STORE)    /* VM_ELEMENT_FORM of a plain assignment */           \
    X(CHECK_DIVISOR)    /* the zero test of /= that precedes locating an element */ \
    /* Built-in calls of one plain argument at a: *dst = f(*a). */            \
    X(SIN)                                                                    \
    X(COS)                                                                    \
    X(SQRT)                                                                   \
    X(DIV_BY_CONSTANT)  /* VM_DIV by a constant that is not zero */           \
    X(STEP_UP_JUMP_IF_LT) /* VM_STEP_UP of a, then VM_JUMP_IF_LT on a and b */ \
    X(ELEMENT_PLUS)     /* VM_ELEMENT at the subscript *a + *b (a[j + 1]); node in the VM_OPERAND after it */ \
    X(BUDGET)           /* a loop pass of a host's budget (only when it sets one) */ \
    X(OPERAND)          /* never run: the node of the operation before it */ \
    /* The last operation of a statement that can fault, with the check. */  \
    X(ADD_CHECK)                                                              \
    X(SUB_CHECK)                                                              \
    X(MUL_CHECK)                                                              \
    X(DIV_CHECK)                                                              \
    X(DIV_BY_CONSTANT_CHECK)                                                  \
    /* Runs a group of packed statements (exec/packed.h): to: its first byte, \
       packed_end: the byte after it, count: its operations. */              \
    X(UNPACK)

#define VM_ENUM_ENTRY(name) VM_##name,
enum OpCode : uint8_t { VM_OPERATIONS(VM_ENUM_ENTRY) VM_OPERATION_COUNT };
#undef VM_ENUM_ENTRY

// The operation's name without its prefix ("ADD" for VM_ADD).
const char* operation_name(OpCode code);

inline bool is_jump(OpCode code) {
    return (code >= VM_JUMP && code <= VM_JUMP_IF_NE) || code == VM_STEP_UP_JUMP_IF_LT;
}

// 32 bytes, as a big command file makes millions of them: two operations to
// a cache line. An operation that needs a fourth pointer (the element
// stores) takes its node from a VM_OPERAND record after it.
struct Op {
    OpCode code;
    NodeKind form;
    uint16_t cell_opcode;  // VM_BAD_OPCODE: the opcode of the cell
    // Operations that can end the run make this line current: an index into
    // the program's lines, from 1; 0 leaves whatever line is current.
    uint32_t line;
    union {
        double* dst;
        const Op* target;  // jumps, once the program is complete
        size_t to;         // jumps while they are translated: the target's index
    };
    union {
        const double* a;
        size_t packed_end;
    };
    union {
        const double* b;
        void* ref;  // the ExprNode of VM_CALL, VM_TREE, VM_ELEMENT and VM_OPERAND
        size_t count;
    };
};
static_assert(sizeof(Op) == 32, "an operation is four words");

// Whether the operation's b field holds a node rather than an operand (the
// element stores keep theirs in the VM_OPERAND record after them).
inline bool keeps_node_in_b(OpCode code) {
    return code == VM_CALL || code == VM_TREE || code == VM_ELEMENT || code == VM_OPERAND;
}

// A growing array of plain records (the operations, the packed bytes) that
// grows in place where the system allows: realloc moves the pages of a big
// block instead of copying them, so a big program never holds two copies of
// itself while it grows.
template <class T>
class FlatArray {
    static_assert(std::is_trivially_copyable_v<T>, "the records are moved as bytes when the array grows");

public:
    FlatArray() = default;
    ~FlatArray() { std::free(items_); }
    FlatArray(const FlatArray&) = delete;
    FlatArray& operator=(const FlatArray&) = delete;

    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    T* data() { return items_; }
    const T* data() const { return items_; }
    T& operator[](size_t index) { return items_[index]; }
    const T& operator[](size_t index) const { return items_[index]; }
    T& back() { return items_[size_ - 1]; }
    T* begin() { return items_; }
    T* end() { return items_ + size_; }

    void push_back(const T& item) {
        if (size_ == capacity_) grow(size_ + 1);
        items_[size_++] = item;
    }
    void pop_back() { size_--; }
    // Room for count more records, so that pointers into the array stay valid
    // while they are added.
    void reserve_more(size_t count) {
        if (capacity_ - size_ < count) grow(size_ + count);
    }
    // Drops the records from size on; the room stays.
    void truncate(size_t size) { size_ = size; }
    // Takes in the records written into the room that reserve_more made,
    // up to end.
    void extend_to(T* end) { size_ = static_cast<size_t>(end - items_); }
    // Gives the memory back.
    void clear() {
        std::free(std::exchange(items_, nullptr));
        size_ = capacity_ = 0;
    }

private:
    void grow(size_t needed) {
        size_t capacity = capacity_ ? 2 * capacity_ : 64;
        while (capacity < needed) capacity *= 2;
        void* items = std::realloc(items_, capacity * sizeof(T));
        if (!items) throw std::bad_alloc();
        items_ = static_cast<T*>(items);
        capacity_ = capacity;
    }

    T* items_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
};
using OpArray = FlatArray<Op>;

struct Program {
    OpArray ops;
    // The lines that operations make current (Op::line - 1): one for each
    // line of a big command file, so it grows in place too.
    FlatArray<SourceLine*> lines;
    // Both grow without moving their elements.
    std::deque<double> temps;
    std::deque<double> constants;
    // Statements that run once, packed (exec/packed.h): their bytes, the
    // places their operands name, and the group being run, unpacked.
    FlatArray<uint8_t> packed;
    std::vector<const void*> places;
    OpArray unpacked;
    std::vector<double> unpacked_values;
};

// Translates the generated code from start into program, which must be empty.
void translate_program(Program& program, Instruction* start);

class Translator;

// Translates a program statement by statement while it is compiled: each
// top-level statement's cells as soon as the statement is complete, so that
// its cells can be used again for the next one and its trees given back,
// unless an operation evaluates them (under /M everything stays, as every
// block of the run does). A big command file then never holds more than one
// statement's trees and cells.
class ProgramBuilder {
public:
    explicit ProgramBuilder(Program& program);
    ~ProgramBuilder();
    ProgramBuilder(const ProgramBuilder&) = delete;
    ProgramBuilder& operator=(const ProgramBuilder&) = delete;

    // The cells of one top-level statement, from first up to end (the cell
    // where the next statement begins); the last statement ends at a stop cell.
    void add(Instruction* first, Instruction* end);
    // Makes the program ready to run once its last statement is added.
    void finish();

private:
    std::unique_ptr<Translator> translator_;
};

// The program as text, one operation a line: the way to see what a command
// file translated into when a translation is in doubt (call it from a
// debugger, or from a test as translate_test.cpp does). Format:
//   index  NAME  operands  [-> target]  [line N]
// where an operand is a variable's name, a constant's value, or $N for
// temporary number N; "dst <- a, b" for operations that make a value. The
// record that holds an element store's node has an index but no line. A
// group of packed statements shows unpacked under its UNPACK, each line
// behind "    | ", with indices and targets within the group.
std::string dump_program(const Program& program);
